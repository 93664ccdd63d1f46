import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// The message strip holding two large pastes under a typed line, the first one's preview open as
// a hover shows it, for a screenshot of how the chips look.
ApplicationWindow {
    id: window

    property string fixture
    property int framesBeforeCapture: 10

    width: 900
    height: 360
    visible: true
    color: AppTheme.pageBackground
    title: "pasted chips"

    Material.theme: Material.Dark
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground

    function childNamed(parentItem, name) {
        const all = parentItem.data
        for (let i = 0; i < all.length; ++i) {
            if (all[i].objectName === name)
                return all[i]
        }
        return null
    }

    InputArea {
        id: input

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: "Why does the second run stop after the cache warms up?"
        pastes: [
            "2027-01-04 15:02:11.204 INFO  worker[3] starting run 41 (cache cold)\n"
                + "2027-01-04 15:02:11.318 DEBUG fetch <https://example.com/data?page=1> 200 OK\n"
                + "2027-01-04 15:02:11.402 WARN  slow response: 812 ms for page 2\n".repeat(3000),
            "def main():\n    run()\n".repeat(300)
        ]
    }

    Component.onCompleted: Qt.callLater(() => {
        const chips = window.childNamed(input, "pastedChips")
        const preview = window.childNamed(window.childNamed(chips, "pastedChip"), "pastedPreview")
        preview.delay = 0
        preview.open()
    })
}
