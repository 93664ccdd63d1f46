import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Under an answer: how soon its first token came, how fast it streamed and how long it took.
RowLayout {
    id: info

    property var firstTokenMs
    property var durationMs
    property var billedTokens
    property var estimatedTokens
    property var reasoningTokens
    property bool reasoningShown: false
    readonly property string text: ChatFormat.answerInfo(firstTokenMs, durationMs, billedTokens,
                                                         estimatedTokens, reasoningTokens,
                                                         reasoningShown)

    objectName: "answerInfo"
    visible: text !== ""
    spacing: AppTheme.spacingXs

    Text {
        // "speed"
        text: "\ue9e4"
        font.family: AppTheme.iconFontFamily
        font.pixelSize: 14
        color: AppTheme.outline
    }
    Text {
        objectName: "answerInfoText"
        Layout.fillWidth: true
        text: info.text
        font: AppTheme.bodySmall
        color: AppTheme.outline
        elide: Text.ElideRight

        HoverHandler {
            id: infoHover
        }
        ToolTip.visible: infoHover.hovered
        ToolTip.delay: 500
        ToolTip.text: ChatFormat.answerInfoSource(info.billedTokens, info.reasoningTokens,
                                                  info.reasoningShown)
    }
}
