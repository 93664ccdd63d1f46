import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// What the money of the range paid for (prompts, prompt tokens read from a cache, answers,
// removed chats) and how it is known (billed, estimated, messages without a price). `parts` is
// {input, cachedInput, output, removed}; `split` is {billed, estimated, removed, unpriced}.
Rectangle {
    id: card

    property var parts: ({})
    property var split: ({})

    // Below a cent in all, four decimals would show most parts as $0.0000.
    readonly property int decimals: (split.billed || 0) + (split.estimated || 0) + (split.removed || 0) < 0.01 ? 6 : 4

    function money(value) {
        return "$" + DisplayFormat.fixed(value || 0, card.decimals)
    }

    implicitHeight: column.implicitHeight + 2 * AppTheme.spacingL
    radius: AppTheme.radiusM
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    component Figure: ColumnLayout {
        property string label
        property string value
        property string tip
        property color accent: AppTheme.onSurface
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Text {
            text: parent.label
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "figureValue"
            text: parent.value
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: parent.accent
            elide: Text.ElideRight
            Layout.fillWidth: true
            HoverHandler {
                id: hover
            }
            ToolTip.visible: hover.hovered && parent.tip !== ""
            ToolTip.delay: 400
            ToolTip.text: parent.tip
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        spacing: AppTheme.spacingM

        Text {
            text: "Cost Breakdown"
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingL
            Figure {
                objectName: "inputFigure"
                label: "Input"
                value: card.money(card.parts.input)
                tip: "Prompts as sent, history included, without the tokens the service read from its cache"
            }
            Figure {
                objectName: "cachedInputFigure"
                label: "Cached input"
                value: card.money(card.parts.cachedInput)
                tip: "Prompt tokens the service read from its cache, at the cached-input price. The split of a prompt's cost follows the model's prices"
            }
            Figure {
                objectName: "outputFigure"
                label: "Output"
                value: card.money(card.parts.output)
                tip: "Answers, reasoning and thoughts included"
            }
            Figure {
                objectName: "removedFigure"
                visible: (card.parts.removed || 0) > 0
                label: "Removed chats"
                value: card.money(card.parts.removed)
                tip: "What deleted chats and replaced answers cost, as it was counted while they were stored"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: AppTheme.outlineVariant
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingL
            Figure {
                objectName: "billedFigure"
                label: "Billed"
                value: card.money(card.split.billed)
                accent: "#66BB6A"
                tip: "As the services reported the usage, at the model's prices (or the charge an endpoint named)"
            }
            Figure {
                objectName: "estimatedFigure"
                label: "Estimated"
                value: ((card.split.estimated || 0) > 0 ? "≈ " : "") + card.money(card.split.estimated)
                accent: "#FFA726"
                tip: "No usage was reported, so the tokens were counted from the text sent; or cached tokens were counted at the input price for want of a cache price"
            }
            Figure {
                objectName: "unpricedFigure"
                label: "Unpriced"
                value: (card.split.unpriced || 0) + ((card.split.unpriced || 0) === 1 ? " message" : " messages")
                accent: (card.split.unpriced || 0) > 0 ? AppTheme.error : AppTheme.onSurface
                tip: "Messages of models without a price: their tokens are counted, their cost is in no total. Set a price in Settings under Model prices"
            }
            Item {
                visible: (card.parts.removed || 0) > 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }
    }
}
