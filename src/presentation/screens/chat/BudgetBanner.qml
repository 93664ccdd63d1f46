import QtQuick
import QtQuick.Layouts
import Orvanto

// The strip above the messages once the spend nears the budget limit: orange from 85 %, red at
// the limit.
Rectangle {
    id: banner

    property real totalSpend: 0
    property real budgetLimit: 0

    readonly property bool shown: ChatFormat.nearLimit(totalSpend, budgetLimit)
    readonly property bool exceeded: ChatFormat.overLimit(totalSpend, budgetLimit)
    readonly property string text: ChatFormat.budgetBanner(totalSpend, budgetLimit)

    visible: shown
    implicitHeight: shown ? row.implicitHeight + 2 * AppTheme.spacingM : 0
    color: exceeded ? Qt.rgba(0.83, 0.18, 0.18, 0.9) : Qt.rgba(0.96, 0.49, 0.0, 0.9)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingXl
        anchors.rightMargin: AppTheme.spacingXl
        spacing: AppTheme.spacingS

        Text {
            objectName: "bannerGlyph"
            // "error" at the limit, "warning" before it.
            text: banner.exceeded ? "\ue000" : "\ue002"
            font.family: AppTheme.iconFontFamily
            font.pixelSize: 18
            color: "white"
        }
        Text {
            objectName: "bannerText"
            Layout.fillWidth: true
            text: banner.text
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
