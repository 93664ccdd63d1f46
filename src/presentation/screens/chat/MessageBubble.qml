import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// One entry of the message list: avatar, sender, estimate, the model's reasoning when it has any,
// and the Markdown body. While an answer streams it shows "Thinking..." until the first fragment
// (or the reasoning, as it streams), then the text with a block cursor; once stored, a line with
// its speed. An
// answer that ended early (a token limit, a filter) carries a short note under its text, a stopped
// one says so, and a failed one shows the service's message in an error panel of its own, with a
// Retry that asks for the answer again.
Item {
    id: bubble

    // The text, for a bubble on its own; a bubble in the message list names its row instead, and
    // the text goes from the list's model to the Markdown view without passing through QML.
    property string content
    property alias sourceModel: body.sourceModel
    property alias sourceRow: body.sourceRow
    property string role: "assistant"
    property bool isStreaming: false
    property var estimatedTokens
    property var estimatedCost
    property string finishNote
    // The service's failure message; the Markdown body then shows only what arrived before it.
    property string errorText
    // The user stopped the answer.
    property bool stopped: false
    // The last answer of a chat offers to be asked for again.
    property bool canRegenerate: false
    // Marks the message a search result led to.
    property bool highlighted: false
    property var billedTokens
    property var billedCost
    property var cachedTokens
    property var reasoningTokens
    property var cacheWriteTokens
    // The files a question was sent with (see MessageAttachments).
    property var attachments: []
    // The model's reasoning (read from the row, like the text) and the answer's timing.
    property bool hasThinking: false
    property string thinking
    property var thinkingMs
    property var firstTokenMs
    property var durationMs
    property real startedAt: 0
    property bool hiddenReasoning: false
    // The part of the bubble on screen, in its own coordinates: the body draws only what is near.
    property real visibleTop: -Infinity
    property real visibleBottom: Infinity
    // The widest the text column grows; the avatar and text stay centred in a wider bubble, and
    // code blocks and tables may still grow out to the bubble's edges.
    property real readingWidth: AppTheme.readingWidth
    // Branches: how many versions the message has in its place and which one this is; a stored
    // message offers its actions, and a question opened for editing shows its editor instead.
    property int alternatives: 1
    property int alternativePosition: 1
    property bool stored: false
    property bool branchingEnabled: true
    property bool editing: false

    readonly property bool fromUser: role === "user"
    readonly property string senderLabel: fromUser ? "You" : "Orvanto"
    readonly property string estimateText: ChatFormat.messageCost(estimatedTokens, estimatedCost,
                                                                  billedTokens, billedCost,
                                                                  cachedTokens, reasoningTokens,
                                                                  cacheWriteTokens)
    readonly property bool waiting: isStreaming && body.empty
    readonly property bool failed: errorText !== "" && !isStreaming

    signal copyRequested(string text)
    signal regenerateRequested
    signal alternativeRequested(int step)
    signal editRequested
    signal editSubmitted(string text)
    signal editCancelled
    signal branchRequested
    signal deleteRequested

    onEditingChanged: {
        if (editing)
            editor.begin(body.text)
    }

    implicitHeight: row.implicitHeight + 2 * AppTheme.spacingM
    implicitWidth: 400

    HoverHandler {
        id: hover
    }

    Rectangle {
        objectName: "searchHighlight"
        anchors.fill: parent
        radius: AppTheme.radiusM
        color: AppTheme.primaryContainer
        opacity: bubble.highlighted ? 0.35 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 300
            }
        }
    }

    RowLayout {
        id: row
        objectName: "bubbleRow"
        readonly property real avatarRoom: 36 + spacing
        x: Math.max(0, (parent.width - width) / 2)
        width: Math.min(parent.width, bubble.readingWidth + avatarRoom)
        anchors.top: parent.top
        anchors.topMargin: AppTheme.spacingM
        spacing: AppTheme.spacingL

        Rectangle {
            objectName: "avatar"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: bubble.fromUser ? AppTheme.userAvatar : AppTheme.assistantAvatar

            Text {
                anchors.centerIn: parent
                // "person" for the user, "smart_toy" for the model.
                text: bubble.fromUser ? "\ue7fd" : "\uf06c"
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 20
                color: "white"
            }
        }

        ColumnLayout {
            id: bodyColumn

            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: AppTheme.spacingXs

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 28
                spacing: AppTheme.spacingS

                Text {
                    objectName: "senderLabel"
                    text: bubble.senderLabel
                    font.family: AppTheme.labelLarge.family
                    font.pixelSize: AppTheme.labelLarge.pixelSize
                    font.bold: true
                    color: AppTheme.onSurface
                }
                Text {
                    objectName: "estimateLabel"
                    visible: bubble.estimateText !== ""
                    text: bubble.estimateText
                    font: AppTheme.bodySmall
                    color: AppTheme.outline

                    HoverHandler {
                        id: costHover
                    }
                    ToolTip.visible: costHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: ChatFormat.messageCostSource(bubble.estimatedTokens,
                                                               bubble.estimatedCost,
                                                               bubble.billedTokens,
                                                               bubble.billedCost,
                                                               bubble.cachedTokens,
                                                               bubble.reasoningTokens,
                                                               bubble.cacheWriteTokens)
                }
                Item {
                    Layout.fillWidth: true
                }
                MessageActions {
                    visible: bubble.stored && !bubble.editing
                    fromUser: bubble.fromUser
                    alternatives: bubble.alternatives
                    alternativePosition: bubble.alternativePosition
                    branchingEnabled: bubble.branchingEnabled
                    emphasised: hover.hovered
                    onStepRequested: step => bubble.alternativeRequested(step)
                    onEditRequested: bubble.editRequested()
                    onBranchRequested: bubble.branchRequested()
                    onDeleteRequested: bubble.deleteRequested()
                }
                ChatIconButton {
                    objectName: "regenerateButton"
                    // A failed answer offers its Retry in the error panel instead.
                    visible: bubble.canRegenerate && !bubble.failed
                    opacity: hover.hovered || visualFocus ? 1 : 0.6
                    diameter: 28
                    glyphSize: 16
                    // "refresh"
                    glyph: "\ue5d5"
                    tip: "Regenerate"
                    onClicked: bubble.regenerateRequested()
                }
                ChatIconButton {
                    id: copyButton
                    objectName: "copyMessageButton"
                    property bool copied: false
                    visible: !bubble.waiting
                    opacity: hover.hovered || copyButton.visualFocus || copied ? 1 : 0
                    diameter: 28
                    glyphSize: 16
                    // "check" after a copy, else "content_copy".
                    glyph: copied ? "\ue5ca" : "\ue14d"
                    tip: copied ? "Copied" : bubble.fromUser ? "Copy message" : "Copy message (Ctrl+Shift+C copies the last answer)"
                    onClicked: {
                        bubble.copyRequested(body.text)
                        copied = true
                        copiedTimer.restart()
                    }
                    Timer {
                        id: copiedTimer
                        interval: 1500
                        onTriggered: copyButton.copied = false
                    }
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 120
                        }
                    }
                }
            }

            ThinkingBlock {
                id: thinkingBlock
                Layout.fillWidth: true
                Layout.bottomMargin: visible && !bubble.waiting ? AppTheme.spacingS : 0
                sourceModel: body.sourceModel
                sourceRow: body.sourceRow
                text: bubble.thinking
                hasThinking: bubble.hasThinking
                streaming: bubble.isStreaming
                answerStarted: !body.empty
                thinkingMs: bubble.thinkingMs
                reasoningTokens: bubble.reasoningTokens
                startedAt: bubble.startedAt
                hiddenReasoning: bubble.hiddenReasoning
            }

            WaitingIndicator {
                objectName: "waitingIndicator"
                visible: bubble.waiting && !thinkingBlock.visible
            }

            MessageAttachments {
                objectName: "messageAttachments"
                Layout.fillWidth: true
                Layout.bottomMargin: AppTheme.spacingXs
                attachments: bubble.attachments
            }

            MarkdownView {
                id: body
                objectName: "markdownBody"
                Layout.fillWidth: true
                visible: !bubble.waiting && !(bubble.failed && body.empty) && !bubble.editing
                sourceRole: "answerText"
                // While streaming the view puts the cursor after the text before reading it as
                // Markdown, so it stands wherever the text ends, also inside an open code block.
                text: bubble.content
                streaming: bubble.isStreaming
                // A typed message keeps its lines; answers follow Markdown's own line rules.
                hardBreaks: bubble.fromUser
                // Under the avatar only once the bubble has room beside its column.
                wideLeft: row.x > 0 ? row.x + row.avatarRoom : 0
                wideRight: Math.max(0, bubble.width - row.x - row.width)
                visibleTop: bubble.visibleTop - row.y - bodyColumn.y - y
                visibleBottom: bubble.visibleBottom - row.y - bodyColumn.y - y
            }

            QuestionEditor {
                id: editor
                objectName: "questionEditor"
                Layout.fillWidth: true
                visible: bubble.editing
                canSend: bubble.branchingEnabled
                onSubmitted: text => bubble.editSubmitted(text)
                onCancelled: bubble.editCancelled()
            }

            Rectangle {
                id: errorPanel
                objectName: "errorPanel"
                Layout.fillWidth: true
                Layout.topMargin: body.visible ? AppTheme.spacingS : 0
                visible: bubble.failed
                implicitHeight: errorRow.implicitHeight + 2 * AppTheme.spacingM
                radius: AppTheme.radiusM
                color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.45)

                RowLayout {
                    id: errorRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: AppTheme.spacingM
                    spacing: AppTheme.spacingM

                    Text {
                        Layout.alignment: Qt.AlignTop
                        // "error_outline"
                        text: "\ue001"
                        font.family: AppTheme.iconFontFamily
                        font.pixelSize: 20
                        color: AppTheme.error
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: AppTheme.spacingXxs

                        Text {
                            objectName: "errorTitle"
                            Layout.fillWidth: true
                            text: body.visible ? "The answer broke off" : "No answer: the request failed"
                            font: AppTheme.labelLarge
                            color: AppTheme.error
                            elide: Text.ElideRight
                        }
                        // The service's own words, never read as Markdown.
                        Text {
                            objectName: "errorText"
                            Layout.fillWidth: true
                            text: bubble.errorText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: AppTheme.bodyMedium
                            color: AppTheme.onSurface
                        }
                    }
                    Button {
                        id: retryButton
                        objectName: "retryButton"
                        Layout.alignment: Qt.AlignTop
                        visible: bubble.canRegenerate
                        implicitHeight: 36
                        leftPadding: AppTheme.spacingM
                        rightPadding: AppTheme.spacingL
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: "Retry"
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: bubble.regenerateRequested()
                        contentItem: Row {
                            spacing: AppTheme.spacingXs
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                // "refresh"
                                text: "\ue5d5"
                                font.family: AppTheme.iconFontFamily
                                font.pixelSize: 18
                                color: AppTheme.error
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Retry"
                                font: AppTheme.labelLarge
                                color: AppTheme.error
                            }
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: retryButton.down ? Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.16)
                                                    : retryButton.hovered ? Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.10)
                                                                          : "transparent"
                            border.width: retryButton.visualFocus ? 2 : 1
                            border.color: retryButton.visualFocus ? AppTheme.focusRing : AppTheme.error
                        }
                    }
                }
            }

            RowLayout {
                objectName: "finishNote"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.spacingXs
                visible: bubble.finishNote !== "" && !bubble.isStreaming
                spacing: AppTheme.spacingS

                Text {
                    objectName: "finishNoteIcon"
                    Layout.alignment: Qt.AlignTop
                    // "stop" for an answer the user stopped, else "info".
                    text: bubble.stopped ? "\ue047" : "\ue88e"
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 16
                    color: bubble.stopped ? AppTheme.outline : AppTheme.tertiary
                }
                Text {
                    objectName: "finishNoteText"
                    Layout.fillWidth: true
                    text: bubble.finishNote
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }

            AnswerInfoLine {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.spacingXs
                visible: !bubble.fromUser && !bubble.isStreaming && text !== ""
                firstTokenMs: bubble.firstTokenMs
                durationMs: bubble.durationMs
                billedTokens: bubble.billedTokens
                estimatedTokens: bubble.estimatedTokens
                reasoningTokens: bubble.reasoningTokens
                reasoningShown: bubble.hasThinking
            }
        }
    }
}
