import QtQuick
import QtQuick.Controls
import Orvanto

// The messages of the current session. Delegates are built only as they scroll into view. The list
// starts at its top and never scrolls by itself; when it is not at its end a small button offers a
// jump to the latest message.
Item {
    id: messageList

    property alias model: view.model
    readonly property alias view: view
    readonly property bool atEnd: view.contentHeight <= view.height || view.atYEnd

    // The row shown highlighted after a search result led here; -1 for none.
    property int highlightedRow: -1
    // Whether the last answer may be asked for again (nothing streams, input is not blocked).
    property bool regenerateEnabled: true
    // The row of the question open for editing; -1 for none.
    property int editingRow: -1

    signal copyRequested(string text)
    signal regenerateRequested
    signal editSubmitted(real messageId, string text)
    signal alternativeRequested(real messageId, int step)
    signal branchRequested(real messageId)
    signal deleteMessageRequested(real messageId)
    // An edit was left; the message field takes the keyboard again.
    signal editClosed

    // Opens the newest question for editing (Up in an empty message field); false without one.
    function editLastQuestion() {
        if (!regenerateEnabled)
            return false
        let row = -1
        if (view.model && view.model.lastQuestionRow)
            row = view.model.lastQuestionRow()
        else
            for (let i = view.count - 1; i >= 0 && row < 0; --i)
                if (view.itemAtIndex(i) && view.itemAtIndex(i).role === "user")
                    row = i
        if (row < 0)
            return false
        view.positionViewAtIndex(row, ListView.Contain)
        editingRow = row
        return true
    }
    function closeEditor() {
        if (editingRow < 0)
            return
        editingRow = -1
        editClosed()
    }

    function jumpToLatest() {
        followEnd.restart()
        view.positionViewAtEnd()
    }
    // Brings a row into the middle of the view and highlights it for a moment.
    function reveal(row) {
        view.positionViewAtIndex(row, ListView.Center)
        highlightedRow = row
        highlightTimer.restart()
    }

    // The list places its end by the heights it guessed for rows it has not built; the rows built
    // on the way change them, so for a moment after a jump the view keeps going to the end.
    Timer {
        id: followEnd
        interval: 400
    }
    Connections {
        target: view
        enabled: followEnd.running
        function onContentHeightChanged() {
            Qt.callLater(view.positionViewAtEnd)
        }
        function onMovementStarted() {
            followEnd.stop()
        }
    }

    // Another chat, or another branch from the edited row on: the editor has nothing to edit.
    Connections {
        target: view.model
        ignoreUnknownSignals: true
        function onModelReset() {
            messageList.editingRow = -1
        }
        function onRowsRemoved(parent, first, last) {
            if (messageList.editingRow >= first)
                messageList.editingRow = -1
        }
    }

    Timer {
        id: highlightTimer
        interval: 2500
        onTriggered: messageList.highlightedRow = -1
    }

    ListView {
        id: view
        objectName: "messageView"
        anchors.fill: parent
        anchors.margins: AppTheme.spacingXl
        clip: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 600
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: MessageBubble {
            // Roles are read through `model`: the bubble's own inputs carry the same names. The
            // text is not: the bubble reads it from its row in C++. A long answer read here on
            // every fragment would be one more copy in the script engine's heap each time, and its
            // collector then marked the whole scene every few fragments.
            required property var model
            required property int index

            width: ListView.view.width
            sourceModel: ListView.view.model
            sourceRow: index
            visibleTop: view.contentY - y
            visibleBottom: view.contentY + view.height - y
            highlighted: index === messageList.highlightedRow
            canRegenerate: messageList.regenerateEnabled && index === view.count - 1
                           && model.role !== "user" && !model.isStreaming
            onRegenerateRequested: messageList.regenerateRequested()
            stored: !model.isStreaming
            alternatives: model.alternatives ?? 1
            alternativePosition: model.alternativePosition ?? 1
            branchingEnabled: messageList.regenerateEnabled
            editing: index === messageList.editingRow && model.role === "user"
            onEditRequested: messageList.editingRow = index
            onEditCancelled: messageList.closeEditor()
            onEditSubmitted: text => {
                messageList.editingRow = -1
                messageList.editSubmitted(model.messageId, text)
                messageList.editClosed()
            }
            onAlternativeRequested: step => messageList.alternativeRequested(model.messageId, step)
            onBranchRequested: messageList.branchRequested(model.messageId)
            onDeleteRequested: messageList.deleteMessageRequested(model.messageId)
            role: model.role
            isStreaming: model.isStreaming
            estimatedTokens: model.estimatedTokens
            estimatedCost: model.estimatedCost
            finishNote: model.finishNote ?? ""
            errorText: model.errorText ?? ""
            stopped: model.stopped ?? false
            billedTokens: model.billedTokens
            billedCost: model.billedCost
            cachedTokens: model.cachedTokens
            reasoningTokens: model.reasoningTokens
            cacheWriteTokens: model.cacheWriteTokens
            attachments: model.attachments ?? []
            // Not the reasoning text itself: the Thinking block reads it from the row in C++.
            hasThinking: model.hasThinking ?? false
            thinkingMs: model.thinkingMs
            firstTokenMs: model.firstTokenMs
            durationMs: model.durationMs
            startedAt: model.startedAt ?? 0
            hiddenReasoning: model.hiddenReasoning ?? false
            onCopyRequested: text => messageList.copyRequested(text)
        }
    }

    RoundButton {
        id: jumpButton
        objectName: "jumpToLatestButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppTheme.spacingL
        width: 40
        height: 40
        padding: 0
        visible: opacity > 0
        opacity: messageList.atEnd ? 0 : 1
        focusPolicy: Qt.TabFocus
        onClicked: messageList.jumpToLatest()
        ToolTip.visible: hovered
        ToolTip.text: "Jump to latest"
        ToolTip.delay: 400
        Accessible.name: "Jump to latest"
        contentItem: Text {
            // "arrow_downward"
            text: "\ue5db"
            font.family: AppTheme.iconFontFamily
            font.pixelSize: 20
            color: AppTheme.onSecondaryContainer
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 20
            color: jumpButton.hovered ? Qt.lighter(AppTheme.secondaryContainer, 1.2) : AppTheme.secondaryContainer
            border.width: jumpButton.visualFocus ? 2 : 0
            border.color: AppTheme.focusRing
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }
}
