import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvanto

// The main screen: the session sidebar, a divider and the chat area. It owns only the input text
// and the sidebar's collapsed flag; everything else comes from the chat and settings controllers.
Page {
    id: screen

    property bool sidebarCollapsed: false
    // Shortcuts work while this screen is on top (or has no stack, as in tests) and no dialog is
    // open.
    readonly property bool onTop: !screen.StackView.view || screen.StackView.status === StackView.Active
    readonly property bool dialogOpen: newChatDialog.visible || renameDialog.visible || deleteDialog.visible

    function openSettings() {
        if (screen.StackView.view)
            screen.StackView.view.push(Qt.resolvedUrl("../settings/SettingsScreen.qml"))
    }

    objectName: "chatScreen"
    background: Rectangle {
        color: AppTheme.pageBackground
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ChatSidebar {
            id: sidebar
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            collapsed: screen.sidebarCollapsed
            sessions: ChatController.sessions
            currentSessionId: ChatController.currentSessionId
            sessionCost: ChatController.currentSessionCost
            onToggleRequested: screen.sidebarCollapsed = !screen.sidebarCollapsed
            onNewChatRequested: newChatDialog.open()
            onSessionSelected: id => ChatController.selectSession(id)
            onRenameRequested: (id, title) => renameDialog.openFor(id, title)
            onDeleteRequested: (id, title) => deleteDialog.openFor(id, title)
            onSettingsRequested: screen.openSettings()
            searchResults: SearchController.results
            searching: SearchController.searching
            onSearchChanged: text => SearchController.search(text)
            onResultChosen: (sessionId, messageId) => ChatController.openMessage(sessionId, messageId)
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: AppTheme.outlineVariant
        }

        ChatArea {
            id: chatArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            hasSession: ChatController.hasCurrentSession
            messages: ChatController.messages
            streaming: ChatController.currentSessionStreaming
            totalSpend: ChatController.totalSpend
            budgetLimit: SettingsController.budgetLimit
            blockOnLimit: SettingsController.blockOnLimit
            // Only once the settings have been read: a start must not flash the help. Providers
            // are the services with a key and the endpoints that need none.
            needsSetup: SettingsController.revision > 0 && !SettingsController.isLoading
                        && SettingsController.providers.length === 0
            onSettingsRequested: screen.openSettings()
            priceNote: ModelPriceController.revision,
                       ModelPriceController.priceNote(ChatController.currentProvider,
                                                      ChatController.currentModel)
            modelName: ChatController.currentModel
            onSendRequested: text => ChatController.sendMessage(text)
            onStopRequested: ChatController.stopStreaming()
            onCopyRequested: text => ChatController.copyToClipboard(text)
            title: ChatController.currentSessionTitle
            provider: ChatController.currentProvider
            model: ChatController.currentModel
            onCopyChatRequested: {
                if (ChatController.copySessionAsMarkdown(ChatController.currentSessionId))
                    snackbar.show("Copied the chat as Markdown", "")
            }
            onExportRequested: format => exportDialog.openFor(ChatController.currentSessionId, format)
            onRegenerateRequested: ChatController.regenerate()
            onRenameRequested: renameDialog.openFor(ChatController.currentSessionId, ChatController.currentSessionTitle)
            onDeleteRequested: deleteDialog.openFor(ChatController.currentSessionId, ChatController.currentSessionTitle)
        }
    }

    Binding {
        target: SearchController.results
        property: "matchColor"
        value: AppTheme.primary
    }

    ChatShortcuts {
        id: shortcuts
        active: screen.onTop && !screen.dialogOpen
        streaming: ChatController.currentSessionStreaming
        onNewChatRequested: newChatDialog.open()
        onSearchRequested: {
            screen.sidebarCollapsed = false
            sidebar.focusSearch()
        }
        onSettingsRequested: screen.openSettings()
        onStopRequested: ChatController.stopStreaming()
        onCopyLastAnswerRequested: {
            if (ChatController.copyLastAnswer())
                snackbar.show("Copied the last answer", "")
        }
        onPreviousChatRequested: ChatController.selectAdjacentSession(-1)
        onNextChatRequested: ChatController.selectAdjacentSession(1)
    }

    NewChatDialog {
        id: newChatDialog
        providers: SettingsController.providers
        availableModels: SettingsController.availableModels
        providerLabels: SettingsController.providerLabels
        loadingModels: SettingsController.loadingModels
        settingsRevision: SettingsController.revision
        priceNote: ModelPriceController.revision,
                   ModelPriceController.priceNote(chosenProvider, chosenModel)
        onStartRequested: (provider, model) => ChatController.newSession(provider, model)
    }

    RenameDialog {
        id: renameDialog
        onRenameRequested: (id, title) => ChatController.renameSession(id, title)
    }

    DeleteChatDialog {
        id: deleteDialog
        onDeleteConfirmed: id => ChatController.deleteSession(id)
    }

    FileDialog {
        id: exportDialog

        property real sessionId: -1
        property string format: "md"

        function openFor(id, kind) {
            sessionId = id
            format = kind
            currentFolder = ChatController.exportFolder()
            selectedFile = ChatController.exportFolder() + "/" + ChatController.exportFileName(id, kind)
            open()
        }

        objectName: "exportDialog"
        title: format === "json" ? "Export chat as JSON" : "Export chat as Markdown"
        fileMode: FileDialog.SaveFile
        defaultSuffix: format
        nameFilters: format === "json" ? ["JSON (*.json)"] : ["Markdown (*.md)"]
        onAccepted: {
            const error = ChatController.exportSession(sessionId, format, selectedFile)
            snackbar.show(error !== "" ? error : "Exported the chat", "")
        }
    }

    ChatSnackbar {
        id: snackbar
        onActionTriggered: screen.openSettings()
    }

    Connections {
        target: ChatController

        // The field is cleared only once the message is on its way; a refused send keeps it.
        function onMessageSent(text) {
            if (chatArea.inputText === text)
                chatArea.input.clear()
        }
        function onSendRefused(text, provider, reason) {
            snackbar.show(reason, "Settings")
        }
        // A search result led to this message: show it in the middle, marked for a moment.
        function onMessageRevealed(row) {
            Qt.callLater(() => chatArea.messageList.reveal(row))
        }
        // A store write that failed during an exchange; the screen itself goes on.
        function onErrorOccurred(message) {
            snackbar.show(message, "")
        }
    }
}
