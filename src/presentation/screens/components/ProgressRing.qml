import QtQuick
import Orvanto

// An indeterminate circular progress indicator in the Material manner: an arc that grows, shrinks
// and turns, on a ring of a given stroke width and colour. It is drawn for `time` (milliseconds)
// and runs no animation of its own, so it changes only as often as whoever shows it moves `time`.
Item {
    id: ring

    property color color: AppTheme.primary
    property real strokeWidth: 4
    property real time: 0

    // The whole ring turns once every 2 s. Each stroke takes 1.4 s: its head runs 270 degrees
    // ahead, then its tail follows; the next stroke starts where this one ended.
    readonly property real strokeDuration: 1400
    readonly property real spin: (time / 2000 * 360) % 360
    readonly property real stroke: Math.floor(Math.max(0, time) / strokeDuration)
    readonly property real phase: (Math.max(0, time) % strokeDuration) / (strokeDuration / 2)
    readonly property real offset: (stroke * 270) % 360
    readonly property real head: 270 * easeInOut(Math.min(1, phase))
    readonly property real tail: 270 * easeInOut(Math.max(0, phase - 1))

    function easeInOut(t) {
        return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2
    }

    implicitWidth: 36
    implicitHeight: 36

    ProgressArc {
        anchors.fill: parent
        color: ring.color
        strokeWidth: ring.strokeWidth
        startAngle: ring.spin + ring.offset + ring.tail - 90
        sweepAngle: Math.max(4, ring.head - ring.tail)
    }
}
