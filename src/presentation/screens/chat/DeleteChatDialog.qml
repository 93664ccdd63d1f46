import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Asks before a chat and its messages leave the store. The focus starts on Cancel, so a stray
// Enter or Space deletes nothing; Tab then Enter deletes, Escape cancels.
ChatDialogFrame {
    id: dialog

    property real sessionId: -1
    property string chatTitle

    signal deleteConfirmed(real sessionId)

    function openFor(id, title) {
        sessionId = id
        chatTitle = title
        open()
    }
    function confirm() {
        const id = sessionId
        close()
        deleteConfirmed(id)
    }

    objectName: "deleteChatDialog"
    title: "Delete this chat?"
    onOpened: cancelButton.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingS

        Text {
            objectName: "deleteChatTitle"
            Layout.fillWidth: true
            text: ChatFormat.displayTitle(dialog.chatTitle)
            elide: Text.ElideRight
            font: AppTheme.titleSmall
            color: AppTheme.onSurface
        }
        Text {
            objectName: "deleteChatText"
            Layout.fillWidth: true
            text: "Its messages are removed from this computer. What they cost stays in your spend."
            wrapMode: Text.Wrap
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            id: cancelButton
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            objectName: "deleteButton"
            text: "Delete"
            destructive: true
            onClicked: dialog.confirm()
        }
    }
}
