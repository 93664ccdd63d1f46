import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The main screen: the session sidebar, a divider and the chat area. It owns only the input text
// and the sidebar's collapsed flag; everything else comes from the chat and settings controllers.
Page {
    id: screen

    property bool sidebarCollapsed: false
    property real _focusedSessionId: -1
    // Shortcuts work while this screen is on top (or has no stack, as in tests) and no dialog is
    // open.
    readonly property bool onTop: !screen.StackView.view || screen.StackView.status === StackView.Active
    readonly property bool dialogOpen: [newChatLoader, renameLoader, deleteLoader, modelSettingsLoader]
                                       .some(loader => loader.item !== null && loader.item.visible)

    // The dialogs are built the first time they open: most starts never show one, and a start
    // should not pay for them.
    function dialogOf(loader) {
        loader.active = true
        return loader.item
    }

    // After a new chat or another chat chosen the next keys go to the message field, unless the
    // person is in the search field (a result opens its chat) or a dialog is still open.
    function focusMessageField() {
        if (!screen.onTop || screen.dialogOpen || chatArea.inputBlocked || sidebar.searchHasFocus
                || !ChatController.hasCurrentSession)
            return
        chatArea.input.field.forceActiveFocus()
    }

    // Assistants the command line added while the window was open are offered too.
    function openNewChat() {
        AssistantController.refresh()
        screen.dialogOf(newChatLoader).open()
    }

    function openSettings(properties) {
        if (screen.StackView.view)
            screen.StackView.view.push(Qt.resolvedUrl("../settings/SettingsScreen.qml"), properties || {})
    }

    objectName: "chatScreen"
    // Coming back to the window picks up chats the command line made meanwhile; the chat on
    // screen and the text being typed stay as they are.
    Connections {
        target: screen.Window.window
        function onActiveChanged() {
            if (screen.Window.window.active)
                ChatController.refreshSessions()
        }
    }
    // The window already has the page's colour; filling it again would cost a whole-window pass
    // on every frame under a software renderer.
    background: null

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ChatSidebar {
            id: sidebar
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            collapsed: screen.sidebarCollapsed
            sessions: ChatController.sessions
            providerLabels: SettingsController.providerLabels
            currentSessionId: ChatController.currentSessionId
            sessionCost: ChatController.currentSessionCost
            sessionUnpriced: ChatController.currentSessionUnpriced
            onToggleRequested: screen.sidebarCollapsed = !screen.sidebarCollapsed
            onNewChatRequested: screen.openNewChat()
            onSessionSelected: id => ChatController.selectSession(id)
            onRenameRequested: (id, title) => screen.dialogOf(renameLoader).openFor(id, title)
            onDeleteRequested: (id, title) => screen.dialogOf(deleteLoader).openFor(id, title)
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
            objectName: "chatArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            hasSession: ChatController.hasCurrentSession
            messages: ChatController.messages
            attachments: ChatController.attachments
            streaming: ChatController.currentSessionStreaming
            totalSpend: ChatController.totalSpend
            budgetLimit: SettingsController.budgetLimit
            blockOnLimit: SettingsController.blockOnLimit
            // Only once the settings have been read: a start must not flash the help. Providers
            // are the services with a key and the endpoints that need none.
            needsSetup: SettingsController.revision > 0 && !SettingsController.isLoading
                        && SettingsController.providers.length === 0
            onSettingsRequested: screen.openSettings()
            onPriceSettingsRequested: screen.openSettings({ pricePreset: { provider: ChatController.currentProvider,
                                                                           model: ChatController.currentModel } })
            priceNote: ModelPriceController.revision,
                       ModelPriceController.priceNote(ChatController.currentProvider,
                                                      ChatController.currentModel)
            modelName: ChatController.currentModel
            freeModel: ModelPriceController.revision,
                       ModelPriceController.isFree(ChatController.currentProvider,
                                                   ChatController.currentModel)
            sendCostHint: ModelPriceController.revision, ChatController.currentSessionId,
                          ChatController.currentSessionStreaming,
                          ChatController.sendCostHint(chatArea.inputMessage)
            fault: ChatController.currentSessionFault
            onSendRequested: text => ChatController.sendMessage(text)
            onEditSubmitted: (messageId, text) => ChatController.editMessage(messageId, text)
            onAlternativeRequested: (messageId, step) => ChatController.switchAlternative(messageId, step)
            onBranchRequested: messageId => ChatController.branchIntoNewChat(messageId)
            onDeleteMessageRequested: messageId => ChatController.deleteMessage(messageId)
            onStopRequested: ChatController.stopStreaming()
            onCopyRequested: text => ChatController.copyToClipboard(text)
            title: ChatController.currentSessionTitle
            provider: ChatController.currentProvider
            providerName: SettingsController.providerLabels[ChatController.currentProvider] || ""
            model: ChatController.currentModel
            systemPrompt: ChatController.currentSystemPrompt
            parametersSummary: ChatController.currentParametersSummary
            onSystemPromptSaved: text => ChatController.setSystemPrompt(text)
            onModelSettingsRequested: {
                const dialog = screen.dialogOf(modelSettingsLoader)
                dialog.openWith(ChatController.currentParameters)
            }
            onCopyChatRequested: {
                if (ChatController.copySessionAsMarkdown(ChatController.currentSessionId))
                    snackbar.show("Copied the chat as Markdown", "")
            }
            onExportRequested: format => screen.dialogOf(exportLoader).openFor(ChatController.currentSessionId, format)
            onRegenerateRequested: ChatController.regenerate()
            onRenameRequested: screen.dialogOf(renameLoader).openFor(ChatController.currentSessionId, ChatController.currentSessionTitle)
            onDeleteRequested: screen.dialogOf(deleteLoader).openFor(ChatController.currentSessionId, ChatController.currentSessionTitle)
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
        onNewChatRequested: screen.openNewChat()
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

    Loader {
        id: newChatLoader

        objectName: "newChatDialogLoader"
        active: false
        sourceComponent: Component {
            NewChatDialog {
                providers: SettingsController.providers
                availableModels: SettingsController.availableModels
                providerLabels: SettingsController.providerLabels
                loadingModels: SettingsController.loadingModels
                settingsRevision: SettingsController.revision
                priceNote: ModelPriceController.revision,
                           ModelPriceController.priceNote(chosenProvider, chosenModel)
                defaultSystemPrompt: SettingsController.defaultSystemPrompt
                supportOf: (provider, model) => ChatController.parameterSupport(provider, model)
                parametersProblem: parameters => ChatController.parametersProblem(parameters)
                assistants: AssistantController.assistants
                onStartRequested: (provider, model, systemPrompt, parameters, assistantId) => {
                    ChatController.newSession(provider, model, systemPrompt, parameters)
                    AssistantController.markUsed(assistantId)
                }
                onClosed: Qt.callLater(screen.focusMessageField)
                onSettingsRequested: screen.openSettings()
            }
        }
    }

    Loader {
        id: modelSettingsLoader

        objectName: "modelSettingsDialogLoader"
        active: false
        sourceComponent: Component {
            ModelSettingsDialog {
                model: ChatController.currentModel
                support: ChatController.parameterSupport(ChatController.currentProvider,
                                                         ChatController.currentModel)
                apply: parameters => ChatController.setParameters(parameters)
            }
        }
    }

    Loader {
        id: renameLoader

        objectName: "renameDialogLoader"
        active: false
        sourceComponent: Component {
            RenameDialog {
                onRenameRequested: (id, title) => ChatController.renameSession(id, title)
            }
        }
    }

    Loader {
        id: deleteLoader

        objectName: "deleteChatDialogLoader"
        active: false
        sourceComponent: Component {
            DeleteChatDialog {
                onDeleteConfirmed: id => ChatController.deleteSession(id)
            }
        }
    }

    // Loaded by address, so the file dialogs' module is read only when a chat is first exported.
    Loader {
        id: exportLoader

        objectName: "exportDialogLoader"
        active: false
        source: "ExportDialog.qml"
    }

    Connections {
        target: exportLoader.item
        ignoreUnknownSignals: true

        function onExported(error) {
            snackbar.show(error !== "" ? error : "Exported the chat", "")
        }
    }

    ChatSnackbar {
        id: snackbar
        onActionTriggered: screen.openSettings()
    }

    Connections {
        target: ChatController

        // Only another chat moves the focus: the current one also changes with each message.
        function onCurrentSessionChanged() {
            if (ChatController.currentSessionId === screen._focusedSessionId)
                return
            screen._focusedSessionId = ChatController.currentSessionId
            Qt.callLater(screen.focusMessageField)
        }
        function onMessageSent(text) {
            chatArea.messageSent(text)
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
