import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Asks before an assistant is removed. The focus starts on Cancel, so a stray Enter removes
// nothing.
ChatDialogFrame {
    id: dialog

    property real assistantId: -1
    property string assistantName

    signal removeConfirmed(real assistantId)

    function openFor(assistant) {
        assistantId = assistant.id
        assistantName = assistant.name
        open()
    }

    objectName: "deleteAssistantDialog"
    title: "Remove this assistant?"
    onOpened: cancelButton.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingS
        Text {
            objectName: "deleteAssistantName"
            Layout.fillWidth: true
            text: dialog.assistantName
            elide: Text.ElideRight
            font: AppTheme.titleSmall
            color: AppTheme.onSurface
        }
        Text {
            Layout.fillWidth: true
            text: "Chats started with it keep their instructions and settings."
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
            objectName: "removeButton"
            text: "Remove"
            destructive: true
            onClicked: {
                const id = dialog.assistantId
                dialog.close()
                dialog.removeConfirmed(id)
            }
        }
    }
}
