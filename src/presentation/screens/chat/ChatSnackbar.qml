import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A short message at the bottom of the window with an optional action; it hides by itself.
Popup {
    id: snackbar

    property string message
    property string actionText
    property int timeout: 6000

    signal actionTriggered

    function show(text, action) {
        message = text
        actionText = action || ""
        open()
        hideTimer.restart()
    }

    objectName: "snackbar"
    parent: Overlay.overlay
    x: (parent.width - width) / 2
    // Above the input area, so the text that stays in the field remains visible.
    y: parent.height - height - 96
    width: Math.min(560, parent.width - 2 * AppTheme.spacingXl)
    padding: 0
    closePolicy: Popup.CloseOnEscape
    modal: false
    focus: false

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 150
        }
    }

    background: Rectangle {
        radius: AppTheme.radiusXs
        color: AppTheme.inverseSurface
    }

    contentItem: RowLayout {
        spacing: AppTheme.spacingS

        Text {
            objectName: "snackbarText"
            Layout.fillWidth: true
            Layout.margins: AppTheme.spacingL
            text: snackbar.message
            wrapMode: Text.Wrap
            font: AppTheme.bodyMedium
            color: AppTheme.inverseOnSurface
        }
        Button {
            id: actionButton
            visible: snackbar.actionText !== ""
            Layout.rightMargin: AppTheme.spacingS
            flat: true
            FocusRing {}
            text: snackbar.actionText
            contentItem: Text {
                text: actionButton.text
                font: AppTheme.labelLarge
                color: AppTheme.inversePrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                snackbar.close()
                snackbar.actionTriggered()
            }
        }
    }

    Timer {
        id: hideTimer
        interval: snackbar.timeout
        onTriggered: snackbar.close()
    }
}
