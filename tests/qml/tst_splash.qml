import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

TestCase {
    id: testCase

    name: "Splash"
    when: windowShown
    // Clicks reach only visible items, and a TestCase is hidden unless told otherwise.
    visible: true
    width: 800
    height: 600

    Component {
        id: splashComponent

        SplashScreen {
            width: 800
            height: 600
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    Component {
        id: homeComponent

        Page {
            objectName: "testHome"
        }
    }

    function test_logoFadesInFromTransparent() {
        const splash = createTemporaryObject(splashComponent, testCase)
        compare(splash.logoOpacity, 0, "nothing shows before the first frame")
        compare(splash.fadeDuration, 1500)
        tryCompare(splash, "logoOpacity", 1, 5000)
    }

    // The ease-in curve (0.42, 0) (1, 1): reference values of the cubic Bezier.
    function test_fadeFollowsTheEaseInCurve_data() {
        return [
            { tag: "before", progress: -0.1, opacity: 0 },
            { tag: "start", progress: 0, opacity: 0 },
            { tag: "quarter", progress: 0.25, opacity: 0.0934647 },
            { tag: "half", progress: 0.5, opacity: 0.3153568 },
            { tag: "three quarters", progress: 0.75, opacity: 0.6218619 },
            { tag: "end", progress: 1, opacity: 1 },
            { tag: "after", progress: 2, opacity: 1 },
        ]
    }

    function test_fadeFollowsTheEaseInCurve(data) {
        const splash = createTemporaryObject(splashComponent, testCase)
        fuzzyCompare(splash.easeIn(data.progress), data.opacity, 1e-6)
    }

    function test_finishesOnceAfterTheDelay() {
        const splash = createTemporaryObject(splashComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: splash, signalName: "finished" })
        compare(splash.delay, 3000)
        compare(spy.count, 0)
        spy.wait(6000)
        compare(spy.count, 1)
        // By then the fade has long ended.
        compare(splash.logoOpacity, 1)
    }

    // The hand-over is counted in wall time, whatever rate the window renders at: never early.
    function test_finishesAfterTheDelayInWallTime() {
        const started = Date.now()
        const splash = createTemporaryObject(splashComponent, testCase)
        let finishedAfter = -1
        splash.finished.connect(() => finishedAfter = Date.now() - started)
        tryVerify(() => finishedAfter >= 0, 6000)
        verify(finishedAfter >= splash.delay, "finished after " + finishedAfter + " ms")
    }

    Component {
        id: ringComponent

        ProgressRing {}
    }

    // The ring is drawn for a given time: the whole ring turns once in 2 s; in each 1.4 s stroke
    // the head runs 270 degrees ahead, then the tail follows, and the next stroke starts there.
    function test_ringAtGivenTimes_data() {
        return [
            { tag: "start", time: 0, spin: 0, offset: 0, head: 0, tail: 0 },
            { tag: "head half way", time: 350, spin: 63, offset: 0, head: 135, tail: 0 },
            { tag: "head ahead", time: 700, spin: 126, offset: 0, head: 270, tail: 0 },
            { tag: "tail half way", time: 1050, spin: 189, offset: 0, head: 270, tail: 135 },
            { tag: "second stroke", time: 1400, spin: 252, offset: 270, head: 0, tail: 0 },
            { tag: "third stroke", time: 2800 + 350, spin: 207, offset: 180, head: 135, tail: 0 },
        ]
    }

    function test_ringAtGivenTimes(data) {
        const ring = createTemporaryObject(ringComponent, testCase, { time: data.time })
        fuzzyCompare(ring.spin, data.spin, 1e-6)
        compare(ring.offset, data.offset)
        fuzzyCompare(ring.head, data.head, 1e-6)
        fuzzyCompare(ring.tail, data.tail, 1e-6)
    }

    Component {
        id: ringOnBlackComponent

        Rectangle {
            property alias time: ring.time

            width: 100
            height: 100
            color: "black"

            ProgressRing {
                id: ring

                anchors.fill: parent
                color: "#ff0000"
                strokeWidth: 8
            }
        }
    }

    // What the ring draws at those times: the arc covers the angles it should (degrees clockwise
    // from 3 o'clock, on the middle of the stroke) and leaves the others dark.
    function test_ringDrawsItsArc_data() {
        return [
            { tag: "start, a short stroke at 12 o'clock", time: 0, drawn: [-88], dark: [0, 90, 180] },
            { tag: "head half way", time: 350, drawn: [0, 45, 90], dark: [180, -90] },
            { tag: "tail half way, across 3 o'clock", time: 1050, drawn: [-90, -45], dark: [90, 180] },
            { tag: "second stroke", time: 1750, drawn: [180, 225], dark: [0, 90] },
        ]
    }

    function test_ringDrawsItsArc(data) {
        const item = createTemporaryObject(ringOnBlackComponent, testCase, { time: data.time })
        waitForRendering(item)
        const image = grabImage(item)
        // The middle of the stroke: 4 px in from the edge of the 100 px ring.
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

    function test_inputDoesNotSkipTheSplash() {
        const splash = createTemporaryObject(splashComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: splash, signalName: "finished" })
        mouseClick(splash)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Return)
        compare(spy.count, 0)
    }

    function test_rootReplacesTheSplashForGood() {
        const component = Qt.createComponent("qrc:/qt-project.org/imports/Orvanto/screens/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const window = component.createObject(null, { homePage: homeComponent })
        verify(window)
        try {
            compare(window.title, "orvanto")
            compare(window.width, 1280)
            compare(window.height, 720)
            compare(Qt.colorEqual(window.color, "#0F0F0F"), true)
            const pages = findChild(window.contentItem, "pages")
            verify(pages)
            compare(pages.currentItem.objectName, "splashScreen")
            tryCompare(pages, "busy", false, 1000)
            tryVerify(() => pages.currentItem && pages.currentItem.objectName === "testHome", 6000)
            compare(pages.depth, 1)
            // There is nothing to go back to.
            pages.pop()
            compare(pages.currentItem.objectName, "testHome")
            compare(pages.depth, 1)
        } finally {
            window.destroy()
        }
    }
}
