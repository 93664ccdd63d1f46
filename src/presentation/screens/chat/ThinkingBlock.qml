import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The model's reasoning above its answer: a header that says how long it thought and opens to the
// reasoning itself. Open while the reasoning streams, closed once the answer begins (a click opens
// it again). A model that reasons without showing it gets the header alone: "Reasoning…" with the
// seconds until its first text, then the time and the reasoning tokens it was billed.
Rectangle {
    id: block

    // The row of the message list whose "thinking" role holds the text; or `text` on its own.
    property var sourceModel: null
    property int sourceRow: -1
    property string text
    property bool hasThinking: false
    // The answer is still streaming, and whether its text has begun.
    property bool streaming: false
    property bool answerStarted: false
    property var thinkingMs
    property var reasoningTokens
    // When the request went out (milliseconds since the epoch), to count the seconds meanwhile.
    property real startedAt: 0
    // The model reasons without streaming its reasoning.
    property bool hiddenReasoning: false
    // Open against the automatic choice, until the answer begins.
    property bool userOpened: false
    property bool userChose: false

    readonly property bool thinkingNow: streaming && !answerStarted
    readonly property bool collapsible: hasThinking
    readonly property bool expanded: collapsible && (userChose ? userOpened : thinkingNow)
    readonly property bool shown: hasThinking || (hiddenReasoning && thinkingNow)
                                  || (!streaming && block.hasNumber(thinkingMs))
    property real now: Date.now()
    readonly property string timeText: thinkingNow
                                       ? (startedAt > 0 ? ChatFormat.duration(Math.max(0, now - startedAt)) : "")
                                       : ChatFormat.duration(thinkingMs)
    readonly property string tokensText: !thinkingNow && block.hasNumber(reasoningTokens) && reasoningTokens > 0
                                         ? Number(reasoningTokens).toLocaleString(Qt.locale("en_US"), "f", 0) + " reasoning tokens"
                                         : ""

    function hasNumber(value) {
        return value !== undefined && value !== null && !isNaN(value)
    }
    function toggle() {
        if (!collapsible)
            return
        userOpened = !expanded
        userChose = true
    }

    objectName: "thinkingBlock"
    visible: shown
    implicitHeight: column.implicitHeight
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainerLow
    border.width: 1
    border.color: AppTheme.outlineVariant

    onAnswerStartedChanged: if (answerStarted) userChose = false

    Timer {
        interval: 200
        repeat: true
        running: block.visible && block.thinkingNow
        triggeredOnStart: true
        onTriggered: block.now = Date.now()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Item {
            id: header
            objectName: "thinkingHeader"
            Layout.fillWidth: true
            implicitHeight: 36
            activeFocusOnTab: block.collapsible
            Accessible.role: Accessible.Button
            Accessible.name: headerLabel.text + (block.timeText !== "" ? ", " + block.timeText : "")
            Keys.onSpacePressed: block.toggle()
            Keys.onReturnPressed: block.toggle()

            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: AppTheme.radiusM
                color: headerArea.pressed ? AppTheme.pressed : headerArea.containsMouse && block.collapsible ? AppTheme.hover : "transparent"
            }
            Rectangle {
                anchors.fill: parent
                radius: AppTheme.radiusM
                color: "transparent"
                border.width: 2
                border.color: AppTheme.focusRing
                visible: header.activeFocus
            }
            MouseArea {
                id: headerArea
                anchors.fill: parent
                hoverEnabled: true
                enabled: block.collapsible
                cursorShape: block.collapsible ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: block.toggle()
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacingM
                anchors.rightMargin: AppTheme.spacingS
                spacing: AppTheme.spacingS

                Item {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Text {
                        anchors.centerIn: parent
                        visible: !block.thinkingNow
                        // "psychology"
                        text: "\uea4a"
                        font.family: AppTheme.iconFontFamily
                        font.pixelSize: 18
                        color: AppTheme.tertiary
                    }
                    ProgressArc {
                        objectName: "thinkingHeaderSpinner"
                        anchors.centerIn: parent
                        width: 13
                        height: 13
                        visible: block.thinkingNow
                        color: AppTheme.tertiary
                        strokeWidth: 2
                        roundCaps: true
                        startAngle: 0
                        sweepAngle: 270
                        RotationAnimator on rotation {
                            from: 0
                            to: 360
                            duration: 900
                            loops: Animation.Infinite
                            running: block.visible && block.thinkingNow
                        }
                    }
                }
                Text {
                    id: headerLabel
                    objectName: "thinkingLabel"
                    text: block.hasThinking ? "Thinking" : block.thinkingNow ? "Reasoning…" : "Reasoning"
                    font: AppTheme.labelLarge
                    color: AppTheme.onSurfaceVariant
                }
                Text {
                    objectName: "thinkingTime"
                    visible: text !== ""
                    text: [block.timeText, block.tokensText].filter(t => t !== "").join(" · ")
                    font: AppTheme.bodySmall
                    color: AppTheme.outline
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "thinkingChevron"
                    visible: block.collapsible
                    // "expand_less" when open, "expand_more" when closed.
                    text: block.expanded ? "\ue5ce" : "\ue5cf"
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 20
                    color: AppTheme.onSurfaceVariant
                }
            }
        }

        // Built only while open: a closed block costs nothing while its reasoning streams.
        Loader {
            id: bodyLoader
            objectName: "thinkingBodyLoader"
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingM
            Layout.rightMargin: AppTheme.spacingM
            Layout.bottomMargin: AppTheme.spacingM
            active: block.expanded
            visible: active
            sourceComponent: RowLayout {
                spacing: AppTheme.spacingM
                Rectangle {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 2
                    radius: 1
                    color: AppTheme.outlineVariant
                }
                // Untrusted like any answer: the same Markdown view, the same escaping.
                MarkdownView {
                    objectName: "thinkingBody"
                    Layout.fillWidth: true
                    sourceModel: block.sourceModel
                    sourceRow: block.sourceRow
                    sourceRole: "thinking"
                    text: block.text
                    streaming: block.thinkingNow
                    opacity: 0.85
                }
            }
        }
    }
}
