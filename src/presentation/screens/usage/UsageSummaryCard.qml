import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// One of the three totals at the top of the analytics page.
Rectangle {
    id: card

    property string title
    property string value
    property string glyph
    property color glyphColor: AppTheme.primary
    // Why the value reads as it does ("≈", unpriced messages); "" for none.
    property string tip

    implicitHeight: column.implicitHeight + 2 * AppTheme.spacingL
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        spacing: AppTheme.spacingXs

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            Layout.bottomMargin: AppTheme.spacingS
            radius: AppTheme.radiusS
            color: Qt.rgba(card.glyphColor.r, card.glyphColor.g, card.glyphColor.b, 0.16)
            Text {
                anchors.centerIn: parent
                text: card.glyph
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 22
                color: card.glyphColor
            }
        }
        Text {
            text: card.title
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "summaryValue"
            text: card.value
            font.family: AppTheme.fontFamily
            font.pixelSize: 26
            font.weight: Font.Bold
            color: AppTheme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            HoverHandler {
                id: valueHover
            }
            ToolTip.visible: valueHover.hovered && card.tip !== ""
            ToolTip.delay: 400
            ToolTip.text: card.tip
        }
    }
}
