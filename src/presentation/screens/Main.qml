import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

ApplicationWindow {
    id: window

    x: 10
    y: 10
    width: 1280
    height: 720
    visible: true
    title: "orvanto"
    // The page that replaces the splash screen; it stays at the bottom of the stack.
    property var homePage: Qt.resolvedUrl("chat/ChatScreen.qml")
    // What the raster renderer's popup guard gives the toolkit's own dialogs (the file dialog),
    // which it draws without their shadows: the surface, edge and dim of the program's dialogs.
    readonly property color popupSurface: AppTheme.surfaceContainerHigh
    readonly property color popupEdge: AppTheme.outlineVariant
    readonly property color popupScrim: AppTheme.scrim

    color: AppTheme.pageBackground
    font.family: AppTheme.fontFamily
    font.pixelSize: 14

    Material.theme: Material.Dark
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground
    Material.foreground: AppTheme.onSurface

    // The style draws its tooltip at 90 % opacity and fades it in over half a second: over text or
    // another control it is hard to read, the more so on the raster renderer. The one tooltip every
    // control shares is made opaque, in the inverse surface of Material 3's plain tooltips, and
    // comes in quickly.
    Transition {
        id: toolTipEnter
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 }
    }
    Transition {
        id: toolTipExit
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 }
    }
    function styleToolTip() {
        const tip = ToolTip.toolTip
        tip.enter = toolTipEnter
        tip.exit = toolTipExit
        tip.font = AppTheme.bodySmall
        tip.background.opacity = 1
        tip.background.color = AppTheme.inverseSurface
        tip.background.radius = AppTheme.radiusXs
        tip.contentItem.color = AppTheme.inverseOnSurface
    }
    Component.onCompleted: styleToolTip()

    // Quits from any page, as desktop programs do; the toolkit names no quit key on every system.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    header: ReadOnlyBanner {
        objectName: "readOnlyBanner"
    }

    StackView {
        id: pages

        objectName: "pages"
        anchors.fill: parent

        // The page that replaces another is drawn as it will stay from its first frame, and the
        // old page fades out over it: the same picture as fading the new page in over the old
        // one, but under a software renderer it costs one blended layer per frame instead of every
        // item of the new page blended, and the new page's first frames need no second set of
        // pipelines. The toolkit's own page transitions take 200 ms.
        replaceEnter: Transition {}
        replaceExit: Transition {
            PropertyAction { property: "z"; value: 1 }
            OpacityAnimator { from: 1; to: 0; duration: 200; easing.type: Easing.OutCubic }
        }
        // Pages fade in over the one below, as Material page routes do on the desktop.
        pushEnter: Transition {
            OpacityAnimator { from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
        }
        pushExit: Transition {
            PauseAnimation { duration: 300 }
        }
        popEnter: Transition {
            PauseAnimation { duration: 300 }
        }
        popExit: Transition {
            OpacityAnimator { from: 1; to: 0; duration: 300; easing.type: Easing.InCubic }
        }

        // Created by the stack so that it is destroyed when it is replaced.
        initialItem: Component {
            SplashScreen {
                // The splash leaves the stack for good: the home page becomes the bottom page.
                onFinished: pages.replace(this, window.homePage, {}, StackView.ReplaceTransition)
            }
        }
    }
}
