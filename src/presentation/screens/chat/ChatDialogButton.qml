import QtQuick
import QtQuick.Controls
import Orvanto

// A dialog button that Enter presses as well as Space, so that a dialog works from the keyboard
// alone: Tab to a button, Enter to press it. Highlighted it is a filled button, otherwise a text
// button. It draws its own background: the style's filled button goes through a shadow effect that
// costs an offscreen layer per button and that the raster renderer (machines without a graphics
// processor) cannot draw at all.
Button {
    id: button

    // A filled button in the error colour, for an action that deletes.
    property bool destructive: false

    implicitHeight: 40
    leftPadding: button.highlighted || button.destructive ? AppTheme.spacingXl : AppTheme.spacingM
    rightPadding: button.highlighted || button.destructive ? AppTheme.spacingXl : AppTheme.spacingM
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: Text {
        text: button.text
        font: AppTheme.labelLarge
        color: !button.enabled ? AppTheme.outline
                               : button.destructive ? AppTheme.onError
                               : button.highlighted ? AppTheme.onPrimary : AppTheme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        radius: height / 2
        color: !button.highlighted && !button.destructive ? "transparent"
               : !button.enabled ? AppTheme.surfaceContainerHighest
               : button.destructive ? AppTheme.error : AppTheme.primary
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.focusRing
        // The state layer: hover and press tint the button in its label's colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.destructive ? AppTheme.onError
                   : button.highlighted ? AppTheme.onPrimary : AppTheme.primary
            opacity: !button.enabled ? 0 : button.down ? 0.12 : button.hovered ? 0.08 : 0
        }
    }
}
