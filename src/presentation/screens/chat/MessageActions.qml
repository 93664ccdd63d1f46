import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// What a stored message offers in its header besides copying: the switcher between its
// alternatives, Edit for a question, and a menu with "Branch into a new chat" and Delete.
RowLayout {
    id: actions

    property bool fromUser: false
    property int alternatives: 1
    property int alternativePosition: 1
    // False while an answer streams into the chat: the branches then stay as they are.
    property bool branchingEnabled: true
    // Shown fully while the pointer is over the message or a control has the focus.
    property bool emphasised: false

    signal stepRequested(int step)
    signal editRequested
    signal branchRequested
    signal deleteRequested

    spacing: AppTheme.spacingXxs

    BranchSwitcher {
        objectName: "branchSwitcher"
        visible: actions.alternatives > 1
        position: actions.alternativePosition
        count: actions.alternatives
        enabled: actions.branchingEnabled
        onStepRequested: step => actions.stepRequested(step)
    }
    ChatIconButton {
        id: editButton
        objectName: "editMessageButton"
        visible: actions.fromUser
        enabled: actions.branchingEnabled
        opacity: actions.emphasised || visualFocus ? 1 : 0
        diameter: 28
        glyphSize: 16
        // "edit"
        glyph: "\ue3c9"
        tip: "Edit"
        onClicked: actions.editRequested()
    }
    ChatIconButton {
        id: moreButton
        objectName: "messageMenuButton"
        opacity: actions.emphasised || visualFocus || menu.visible ? 1 : 0
        diameter: 28
        glyphSize: 16
        // "more_vert"
        glyph: "\ue5d4"
        tip: "More"
        onClicked: menu.popup(moreButton, 0, moreButton.height)

        Menu {
            id: menu
            objectName: "messageMenu"
            MenuItem {
                objectName: "branchIntoNewChatItem"
                text: "Branch into a new chat"
                onTriggered: actions.branchRequested()
            }
            MenuItem {
                objectName: "deleteMessageItem"
                text: actions.fromUser ? "Delete question and what follows" : "Delete answer and what follows"
                enabled: actions.branchingEnabled
                onTriggered: actions.deleteRequested()
            }
        }
    }
}
