import QtQuick
import QtQuick.Shapes
import Orvanto

// An indeterminate circular progress indicator in the Material manner: an arc that grows, shrinks
// and turns, on a ring of a given stroke width and colour.
Item {
    id: ring

    property color color: AppTheme.primary
    property real strokeWidth: 4
    property bool running: visible

    // The arc's leading and trailing ends in degrees; the whole ring spins and steps on by the
    // length of one stroke after each one.
    property real head: 0
    property real tail: 0
    property real spin: 0
    property real offset: 0

    implicitWidth: 36
    implicitHeight: 36

    Shape {
        anchors.fill: parent
        rotation: ring.spin + ring.offset
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: ring.color
            strokeWidth: ring.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap

            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (Math.min(ring.width, ring.height) - ring.strokeWidth) / 2
                radiusY: radiusX
                startAngle: ring.tail - 90
                sweepAngle: Math.max(4, ring.head - ring.tail)
            }
        }
    }

    NumberAnimation on spin {
        from: 0
        to: 360
        duration: 2000
        loops: Animation.Infinite
        running: ring.running
    }

    SequentialAnimation {
        loops: Animation.Infinite
        running: ring.running

        NumberAnimation {
            target: ring; property: "head"; from: 0; to: 270
            duration: 700; easing.type: Easing.InOutCubic
        }
        NumberAnimation {
            target: ring; property: "tail"; from: 0; to: 270
            duration: 700; easing.type: Easing.InOutCubic
        }
        // Start the next stroke where this one ended.
        ScriptAction {
            script: {
                ring.offset = (ring.offset + 270) % 360
                ring.head = 0
                ring.tail = 0
            }
        }
    }
}
