import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Gives the current session a new title. Enter or the button renames, Escape cancels; a blank
// title does nothing and keeps the dialog open.
ChatDialogFrame {
    id: dialog

    property real sessionId: -1
    property alias titleText: titleField.text

    signal renameRequested(real sessionId, string title)

    function openFor(id, title) {
        sessionId = id
        titleField.text = title
        open()
    }
    function rename() {
        if (ChatFormat.isBlank(titleField.text))
            return
        renameRequested(sessionId, titleField.text.trim())
        close()
    }

    objectName: "renameDialog"
    title: "Rename Chat"
    // The old title selected: typing replaces it, an arrow key keeps it to edit.
    onOpened: {
        titleField.forceActiveFocus()
        titleField.selectAll()
    }

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingXs

        Text {
            text: "New Title"
            font: AppTheme.labelMedium
            color: titleField.activeFocus ? AppTheme.primary : AppTheme.onSurfaceVariant
        }
        TextField {
            id: titleField
            objectName: "titleField"
            Layout.fillWidth: true
            selectByMouse: true
            font: AppTheme.bodyLarge
            onAccepted: dialog.rename()
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            objectName: "renameButton"
            text: "Rename"
            highlighted: true
            onClicked: dialog.rename()
        }
    }
}
