import QtQuick
import QtQuick.Layouts
import Orvanto

// Messages at the bottom of the settings page, one after the other. Errors are red and stay a
// little longer.
Item {
    id: bar

    // The text on show, "" when none.
    readonly property string text: queue.count > 0 ? queue.get(0).message : ""
    readonly property bool isError: queue.count > 0 && queue.get(0).error
    // Every message shown since the page opened, oldest first.
    property var history: []

    function show(message, error) {
        history = history.concat([message])
        queue.append({ message: message, error: error === true })
        if (queue.count === 1)
            hideTimer.restart()
    }

    objectName: "settingsSnackBar"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: box.height + 2 * AppTheme.spacingXl
    z: 10

    ListModel {
        id: queue
    }

    Timer {
        id: hideTimer
        interval: bar.isError ? 4000 : 2000
        onTriggered: {
            queue.remove(0)
            if (queue.count > 0)
                restart()
        }
    }

    Rectangle {
        id: box
        visible: bar.text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppTheme.spacingXl
        width: Math.min(560, parent.width - 2 * AppTheme.spacingXl)
        height: label.implicitHeight + 2 * AppTheme.spacingM
        radius: AppTheme.radiusXs
        color: bar.isError ? "#D32F2F" : AppTheme.inverseSurface

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: AppTheme.spacingL
            anchors.rightMargin: AppTheme.spacingL
            spacing: AppTheme.spacingM
            Text {
                visible: bar.isError
                text: "\ue000" // error
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 20
                color: "#FFFFFF"
            }
            Text {
                id: label
                objectName: "snackBarText"
                Layout.fillWidth: true
                text: bar.text
                wrapMode: Text.Wrap
                font: AppTheme.bodyMedium
                color: bar.isError ? "#FFFFFF" : AppTheme.inverseOnSurface
            }
        }
    }
}
