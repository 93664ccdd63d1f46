import QtQuick
import QtQuick.Controls
import Orvanto

// The first page: the logo fades in above a spinning ring, and after a fixed delay the page asks
// to be replaced. It waits for nothing and ignores input. Everything here follows one wall clock
// that steps a few dozen times a second: the window renders only then, not at whatever rate
// running animations would drive it, and the hand-over comes after the delay in real time.
Page {
    id: splash

    // Emitted once, when the page has been shown for `delay` milliseconds.
    signal finished()

    readonly property int fadeDuration: AppTheme.splashFadeDuration
    readonly property int delay: AppTheme.splashDelay
    readonly property alias logoOpacity: content.opacity

    // The ease-in curve, cubic Bezier (0.42, 0) (1, 1): slow at first and fastest at the end.
    function easeIn(progress) {
        if (progress <= 0)
            return 0
        if (progress >= 1)
            return 1
        // Find the curve parameter whose x is `progress`, then take its y.
        let low = 0
        let high = 1
        let s = progress
        for (let i = 0; i < 30; ++i) {
            const x = 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s + s * s * s
            if (x < progress)
                low = s
            else
                high = s
            s = (low + high) / 2
        }
        return 3 * (1 - s) * s * s + s * s * s
    }

    objectName: "splashScreen"
    // The window is already the page's colour: a background would only fill the whole window once
    // more on every frame of the fade and the ring. Only while the page leaves does it cover the
    // screen that replaces it, fading out over it.
    background: Rectangle {
        visible: splash.StackView.status === StackView.Deactivating
        color: AppTheme.pageBackground
    }

    Column {
        id: content

        objectName: "splashContent"
        anchors.centerIn: parent
        spacing: 24
        opacity: splash.easeIn(clock.elapsed / splash.fadeDuration)

        StandaloneImage {
            id: logo

            objectName: "splashLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 300
            height: implicitHeight > 0 ? Math.round(300 * implicitHeight / implicitWidth) : 300
            source: "qrc:/assets/svg/orvanto.svg"
            sourceSize.width: 300 * Screen.devicePixelRatio
        }

        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppTheme.accent
            strokeWidth: 2
            time: clock.elapsed
        }
    }

    // Destroyed with the page, so a page that is already gone never navigates.
    WallClock {
        id: clock

        running: true
        interval: AppTheme.splashFrameInterval
        duration: splash.delay
        onFinished: splash.finished()
    }
}
