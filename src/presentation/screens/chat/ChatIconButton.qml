import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// A round icon button with a Material icon glyph, a hover and press layer, a focus ring and an
// optional tooltip.
ToolButton {
    id: control

    property string glyph
    property string tip
    property color glyphColor: AppTheme.onSurfaceVariant
    property int glyphSize: 20
    property int diameter: 40

    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    focusPolicy: Qt.TabFocus
    Accessible.name: tip

    contentItem: Text {
        text: control.glyph
        font.family: AppTheme.iconFontFamily
        font.pixelSize: control.glyphSize
        color: control.enabled ? control.glyphColor : AppTheme.outline
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: width / 2
        color: control.down ? AppTheme.pressed : control.hovered ? AppTheme.hover : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: AppTheme.focusRing
        Behavior on color {
            ColorAnimation {
                duration: 120
            }
        }
    }

    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 400
}
