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
