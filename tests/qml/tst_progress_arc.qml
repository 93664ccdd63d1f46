import QtQuick
import QtTest
import Orvanto

TestCase {
    id: testCase

    name: "ProgressArc"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Component {
        id: arcOnBlackComponent

        Rectangle {
            property alias roundCaps: arc.roundCaps

            width: 100
            height: 100
            color: "black"

            ProgressArc {
                id: arc

                anchors.fill: parent
                color: "#ff0000"
                strokeWidth: 8
                startAngle: 0
                sweepAngle: 90
            }
        }
    }

    // A quarter from 3 to 6 o'clock, 8 px wide on a 46 px radius (the middle of the stroke). Just
    // past each end (about 2.5 px) a round cap still covers the stroke's middle, a flat cut leaves it
    // dark; a stroke's width further on both are dark.
    function test_capsAtTheEnds_data() {
        return [
            { tag: "flat", roundCaps: false, drawn: [10, 45, 80], dark: [-3, 93, -12, 102] },
            { tag: "round", roundCaps: true, drawn: [10, 45, 80, -3, 93], dark: [-12, 102] },
        ]
    }

    function test_capsAtTheEnds(data) {
        const item = createTemporaryObject(arcOnBlackComponent, testCase,
                                           { roundCaps: data.roundCaps })
        waitForRendering(item)
        const image = grabImage(item)
        const redAt = angle => {
            const radians = angle * Math.PI / 180
            return image.red(Math.round(50 + 46 * Math.cos(radians)),
                             Math.round(50 + 46 * Math.sin(radians)))
        }
        for (const angle of data.drawn)
            verify(redAt(angle) > 128, "drawn at " + angle + ": red " + redAt(angle))
        for (const angle of data.dark)
            verify(redAt(angle) < 16, "dark at " + angle + ": red " + redAt(angle))
    }
}
