import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// A Material 3 switch drawn with plain shapes. The style's own knob is drawn through a shadow
// effect, which the raster renderer (the one chosen without a GPU) leaves out: on and off would
// look alike there. Off: an outlined track with a small knob at the start; on: a filled track with
// a large knob at the end.
Switch {
    id: control

    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    padding: 4

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 52
        implicitHeight: 32
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.38
        color: control.checked ? AppTheme.primary : AppTheme.surfaceContainerHighest
        border.width: control.checked ? 0 : 2
        border.color: AppTheme.outline

        // The state layer: a disc around the knob on hover and press.
        Rectangle {
            width: 40
            height: 40
            radius: 20
            anchors.centerIn: knob
            color: control.checked ? AppTheme.primary : AppTheme.onSurface
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
        Rectangle {
            id: knob
            objectName: "switchKnob"
            readonly property real size: control.pressed ? 28 : control.checked ? 24 : 16
            width: size
            height: size
            radius: size / 2
            x: control.checked ? parent.width - 4 - size : (parent.height - size) / 2
            y: (parent.height - size) / 2
            color: control.checked ? AppTheme.onPrimary : AppTheme.outline
            Behavior on x {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.OutCubic
                }
            }
        }
    }
    contentItem: Item {}
}
