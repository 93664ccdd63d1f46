import QtQuick
import QtQuick.Controls
import Orvanto

// The first page: the logo fades in above a spinning ring, and after a fixed delay the page asks
// to be replaced. It waits for nothing and ignores input.
Page {
    id: splash

    // Emitted once, when the page has been shown for `delay` milliseconds.
    signal finished()

    readonly property int fadeDuration: AppTheme.splashFadeDuration
    readonly property int delay: AppTheme.splashDelay
    readonly property alias logoOpacity: content.opacity

    objectName: "splashScreen"
    background: Rectangle { color: AppTheme.pageBackground }

    Column {
        id: content

        objectName: "splashContent"
        anchors.centerIn: parent
        spacing: 24
        opacity: 0

        Image {
            id: logo

            objectName: "splashLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 300
            height: implicitHeight > 0 ? Math.round(300 * implicitHeight / implicitWidth) : 300
            source: "qrc:/assets/svg/orvanto.svg"
            sourceSize.width: 300 * Screen.devicePixelRatio
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }

        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppTheme.accent
            strokeWidth: 2
        }

        // Ease-in: the cubic curve (0.42, 0) (1, 1), slow at first and fastest at the end.
        NumberAnimation on opacity {
            id: fade

            from: 0
            to: 1
            duration: splash.fadeDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
        }
    }

    // Destroyed with the page, so a page that is already gone never navigates.
    Timer {
        interval: splash.delay
        running: true
        onTriggered: splash.finished()
    }
}
