import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Everything right of the sidebar: the budget banner, the messages, and the input area or the
// notice that input is blocked. Without a current session only a hint is shown; when nothing is set
// up to chat with yet, that hint says how to begin and leads to the settings. The input field stays
// alive throughout, so its text, its large pastes and its attachments survive switching sessions or
// visiting the settings. Files dropped anywhere on an open chat are attached to the next message.
Item {
    id: chatArea

    property bool hasSession: false
    property var messages
    property bool streaming: false
    property real totalSpend: 0
    property real budgetLimit: 0
    property bool blockOnLimit: false
    // No key and no endpoint yet: a new chat could not be started.
    property bool needsSetup: false
    property string title
    property string provider
    // How the person named the provider (an endpoint's own name); "" shows the id.
    property string providerName: ""
    property string model
    // The current session's model, and how its costs are counted when it has no price.
    property string modelName: ""
    property string priceNote: ""
    // What the text in the field would cost to send, as "≈ $0.031 to send"; "" shows nothing.
    property string sendCostHint: ""
    // Why the current chat could not be read; its messages are not shown and it takes no input.
    property string fault: ""
    property string systemPrompt: ""
    property string parametersSummary: ""
    // The files that go with the next message (a PendingAttachments); none without it.
    property var attachments: null
    // Input is open: dropped files have somewhere to go.
    readonly property bool _takesFiles: chatArea.attachments !== null && chatArea.hasSession
                                        && input.visible

    // The chat's model costs nothing: the budget has nothing to hold back (the controller sends
    // to it too).
    property bool freeModel: false
    readonly property bool inputBlocked: !freeModel
                                         && ChatFormat.inputBlocked(totalSpend, budgetLimit, blockOnLimit)
    readonly property alias banner: banner
    readonly property alias input: input
    readonly property alias messageList: messageList
    readonly property alias systemPromptBar: systemPromptBar
    property alias inputText: input.text
    // The typed text with the large pastes after it: what a send would hand on.
    readonly property alias inputMessage: input.message

    // Only a message that is not blank is handed on, exactly as typed and pasted.
    signal sendRequested(string text)
    signal stopRequested
    signal copyRequested(string text)
    signal settingsRequested
    // The user wants to set a price for the chat's model.
    signal priceSettingsRequested
    signal copyChatRequested
    signal exportRequested(string format)
    signal renameRequested
    signal deleteRequested
    signal regenerateRequested
    signal editSubmitted(real messageId, string text)
    signal alternativeRequested(real messageId, int step)
    signal branchRequested(real messageId)
    signal deleteMessageRequested(real messageId)
    signal systemPromptSaved(string text)
    signal modelSettingsRequested

    // The message went out: the field and its pastes are emptied, unless they have changed since
    // (then they are the next message). A refused send never gets here and keeps them.
    function messageSent(text) {
        if (input.message === text)
            input.clear()
    }

    // What a drop of files on the chat does.
    function dropFiles(urls) {
        if (!chatArea._takesFiles)
            return
        chatArea.attachments.addFiles(urls)
        input.field.forceActiveFocus()
    }

    function openAttachDialog() {
        attachDialogLoader.active = true
        const dialog = attachDialogLoader.item
        if (!dialog)
            return
        dialog.attachments = chatArea.attachments
        dialog.open()
    }

    Text {
        objectName: "noSessionHint"
        anchors.centerIn: parent
        visible: !chatArea.hasSession && !chatArea.needsSetup
        text: "Select or start a new chat"
        font: AppTheme.titleMedium
        color: AppTheme.onSurfaceVariant
    }

    ColumnLayout {
        objectName: "firstRunHelp"
        anchors.centerIn: parent
        width: Math.min(480, chatArea.width - 2 * AppTheme.spacingXxl)
        visible: !chatArea.hasSession && chatArea.needsSetup
        spacing: AppTheme.spacingL

        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "vpn_key"
            size: 40
            color: AppTheme.primary
        }
        Text {
            objectName: "firstRunText"
            Layout.fillWidth: true
            text: "Add an API key or a local endpoint in Settings to start chatting"
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        SettingsFilledButton {
            objectName: "openSettingsButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: AppTheme.spacingS
            text: "Open Settings"
            onClicked: chatArea.settingsRequested()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: chatArea.hasSession

        ChatHeader {
            objectName: "chatHeader"
            Layout.fillWidth: true
            title: chatArea.title
            provider: chatArea.provider
            providerName: chatArea.providerName
            model: chatArea.model
            parametersSummary: chatArea.parametersSummary
            onSystemPromptRequested: systemPromptBar.edit()
            onModelSettingsRequested: chatArea.modelSettingsRequested()
            onCopyMarkdownRequested: chatArea.copyChatRequested()
            onExportRequested: format => chatArea.exportRequested(format)
            onRenameRequested: chatArea.renameRequested()
            onDeleteRequested: chatArea.deleteRequested()
        }

        BudgetBanner {
            id: banner
            objectName: "budgetBanner"
            Layout.fillWidth: true
            totalSpend: chatArea.totalSpend
            budgetLimit: chatArea.budgetLimit
        }

        PriceNote {
            objectName: "chatPriceNote"
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingXl
            Layout.rightMargin: AppTheme.spacingXl
            Layout.topMargin: AppTheme.spacingS
            model: chatArea.modelName
            note: chatArea.priceNote
            onSetPriceRequested: chatArea.priceSettingsRequested()
        }

        SystemPromptBar {
            id: systemPromptBar
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingXl
            Layout.rightMargin: AppTheme.spacingXl
            Layout.topMargin: AppTheme.spacingS
            systemPrompt: chatArea.systemPrompt
            onSaveRequested: text => chatArea.systemPromptSaved(text)
        }

        Item {
            objectName: "chatFault"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: chatArea.fault !== ""

            Column {
                anchors.centerIn: parent
                width: Math.min(560, parent.width - 2 * AppTheme.spacingXxl)
                spacing: AppTheme.spacingL

                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "\ue000" // error
                    size: 40
                    color: AppTheme.error
                }
                Text {
                    objectName: "chatFaultText"
                    width: parent.width
                    text: "This chat could not be read: " + chatArea.fault
                    font: AppTheme.titleMedium
                    color: AppTheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }

        MessageList {
            id: messageList
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: chatArea.fault === ""
            model: chatArea.messages
            regenerateEnabled: !chatArea.streaming && !chatArea.inputBlocked
            onCopyRequested: text => chatArea.copyRequested(text)
            onRegenerateRequested: chatArea.regenerateRequested()
            onEditSubmitted: (messageId, text) => chatArea.editSubmitted(messageId, text)
            onAlternativeRequested: (messageId, step) => chatArea.alternativeRequested(messageId, step)
            onBranchRequested: messageId => chatArea.branchRequested(messageId)
            onDeleteMessageRequested: messageId => chatArea.deleteMessageRequested(messageId)
            onEditClosed: input.field.forceActiveFocus()
        }

        Text {
            objectName: "blockedNotice"
            visible: chatArea.inputBlocked
            Layout.fillWidth: true
            Layout.margins: 16
            text: "Input blocked: Budget limit reached."
            horizontalAlignment: Text.AlignHCenter
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.bold: true
            color: "#C62828"
        }

        Text {
            objectName: "sendCostHint"
            visible: !chatArea.inputBlocked && text.length > 0
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: AppTheme.spacingXl
            text: chatArea.sendCostHint
            font: AppTheme.labelSmall
            color: AppTheme.onSurfaceVariant

            HoverHandler {
                id: costHintHover
            }
            ToolTip.visible: costHintHover.hovered
            ToolTip.delay: 400
            ToolTip.text: "The least this message costs to send: the system prompt, the history "
                          + "and the text at the model's input price, estimated from their length"
        }

        InputArea {
            id: input
            objectName: "inputArea"
            Layout.fillWidth: true
            // As wide as a message: the avatar's column and the reading width.
            contentWidth: AppTheme.readingWidth + 36 + AppTheme.spacingL
            visible: !chatArea.inputBlocked && chatArea.fault === ""
            // Hidden is not enough: a hidden field keeps the keyboard focus and would still send.
            enabled: visible
            streaming: chatArea.streaming
            attachments: chatArea.attachments
            onAttachRequested: chatArea.openAttachDialog()
            onSendRequested: text => {
                if (!ChatFormat.isBlank(text) || (chatArea.attachments && chatArea.attachments.count > 0))
                    chatArea.sendRequested(text)
            }
            onStopRequested: chatArea.stopRequested()
            onEditLastRequested: messageList.editLastQuestion()
        }
    }

    DropArea {
        id: dropArea
        objectName: "chatDropArea"
        anchors.fill: parent
        enabled: chatArea._takesFiles
        // Files, as every file manager offers them (Qt gives Windows' file lists this type too).
        keys: ["text/uri-list"]
        onDropped: drop => {
            if (!drop.hasUrls)
                return
            drop.acceptProposedAction()
            chatArea.dropFiles(drop.urls)
        }
    }

    // While files are dragged over the chat: where they will go.
    Rectangle {
        objectName: "dropHint"
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        visible: dropArea.containsDrag
        radius: AppTheme.radiusL
        color: Qt.rgba(AppTheme.surfaceContainerHigh.r, AppTheme.surfaceContainerHigh.g,
                       AppTheme.surfaceContainerHigh.b, 0.92)
        border.width: 2
        border.color: AppTheme.primary

        Column {
            anchors.centerIn: parent
            spacing: AppTheme.spacingM

            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                // "upload_file"
                name: "\ue9fc"
                size: 40
                color: AppTheme.primary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drop files to attach them to your message"
                font: AppTheme.titleMedium
                color: AppTheme.onSurface
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Images, PDFs and text files"
                font: AppTheme.bodyMedium
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    // Loaded by address, so the file dialogs' module is read only when files are first picked.
    Loader {
        id: attachDialogLoader
        objectName: "attachDialogLoader"
        active: false
        source: "AttachDialog.qml"
    }
}
