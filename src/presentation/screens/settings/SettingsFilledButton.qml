import QtQuick
import QtQuick.Controls
import Orvanto

// A Material 3 filled button: fully rounded, sentence-case label.
Button {
    id: control

    implicitHeight: 40
    leftPadding: AppTheme.spacingXl
    rightPadding: AppTheme.spacingXl
    focusPolicy: Qt.StrongFocus

    contentItem: Text {
        text: control.text
        font: AppTheme.labelLarge
        color: control.enabled ? AppTheme.onPrimary : AppTheme.outline
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 72
        radius: height / 2
        color: control.enabled ? AppTheme.primary : AppTheme.surfaceContainerHighest
        border.width: control.visualFocus ? 2 : 0
        border.color: AppTheme.onSurface
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.onPrimary
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
