import QtQuick
import Orvanto

// The ring round a control that has the keyboard focus from Tab (not from a click): a control
// that keeps the style's own background gets it as a child. It follows the drawn part of the
// control (`around`: its background, or its indicator for a switch).
Rectangle {
    id: ring

    property Item control: parent
    property Item around: control && control.background ? control.background : control
    property real gap: 2

    x: around ? around.x - gap : 0
    y: around ? around.y - gap : 0
    width: around ? around.width + 2 * gap : 0
    height: around ? around.height + 2 * gap : 0
    z: 10
    radius: around && around.radius !== undefined ? around.radius + gap : 4 + gap
    color: "transparent"
    border.width: 2
    border.color: AppTheme.focusRing
    visible: control !== null && control.visualFocus === true
}
