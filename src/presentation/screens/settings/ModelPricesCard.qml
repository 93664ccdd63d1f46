import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The prices the user sets per model, in dollars per million tokens: a price for a model that has
// no list price, or one that overrides it. A price applies to messages stored after it is set.
SettingsCard {
    id: card

    required property var prices
    property alias modelText: modelField.text
    property alias inputText: inputField.text
    property alias outputText: outputField.text
    property alias cachedInputText: cachedField.text
    property string problem: ""

    readonly property string providerId: providerBox.currentIndex >= 0 ? (providerBox.currentValue ?? "") : ""
    // What applies to the model in the field now, for the hint under it.
    readonly property var current: card.prices.revision, card.prices.priceOf(card.providerId, modelField.text.trim())

    function save() {
        card.problem = card.prices.setPrice(card.providerId, modelField.text, inputField.text,
                                            outputField.text, cachedField.text)
        if (card.problem === "") {
            modelField.text = ""
            inputField.text = ""
            outputField.text = ""
            cachedField.text = ""
        }
    }
    // A cached price below 0 means none: cached input then costs the input price.
    function edit(provider, model, input, output, cachedInput) {
        const index = providerBox.indexOfValue(provider)
        if (index >= 0)
            providerBox.currentIndex = index
        modelField.text = model
        inputField.text = input === undefined ? "" : String(input)
        outputField.text = output === undefined ? "" : String(output)
        cachedField.text = cachedInput === undefined || cachedInput < 0 ? "" : String(cachedInput)
        card.problem = ""
    }
    // Opened from a chat whose model has no price: the form holds that model, ready for its prices.
    function startPricing(provider, model) {
        edit(provider, model)
        inputField.forceActiveFocus()
    }
    function describe(source, matched) {
        switch (source) {
        case "user":
            return "Your price" + (matched !== modelField.text.trim() ? " for " + matched : "")
        case "list":
            return "List price" + (matched !== modelField.text.trim() ? " of " + matched : "")
        case "default":
            return "No price set, counts as $0"
        default:
            return "No price: its costs are not counted until you set one"
        }
    }
    function describePrice(price) {
        if (price.source === "unknown")
            return card.describe(price.source, price.matched)
        let text = card.describe(price.source, price.matched) + ": "
            + card.prices.formatPrice(price.input) + " in, "
        if (price.cachedInput !== undefined && price.cachedInput !== price.input)
            text += card.prices.formatPrice(price.cachedInput) + " cached, "
        return text + card.prices.formatPrice(price.output) + " out"
    }

    objectName: "modelPricesCard"

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacingM

        RowLayout {
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                Text {
                    anchors.centerIn: parent
                    text: "\uf05b" // sell
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 22
                    color: AppTheme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Model prices"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "Set a price for a model without a list price, or override one. "
                          + "Dollars per million tokens; applies to messages sent from now on. "
                          + "Custom endpoints cost nothing until you price their models."
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS

            AppComboBox {
                id: providerBox
                objectName: "priceProviderBox"
                Layout.preferredWidth: 180
                model: card.prices.providers
                textRole: "name"
                valueRole: "id"
                font: AppTheme.bodyMedium
                Accessible.name: "Provider"
            }
            TextField {
                id: modelField
                objectName: "priceModelField"
                Layout.fillWidth: true
                placeholderText: "Model id, e.g. gpt-4.1"
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                font: AppTheme.bodyMedium
                Accessible.name: "Model id"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS

            TextField {
                id: inputField
                objectName: "priceInputField"
                Layout.fillWidth: true
                placeholderText: "Input $/1M"
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                font: AppTheme.bodyMedium
                Accessible.name: "Input price per million tokens"
            }
            TextField {
                id: outputField
                objectName: "priceOutputField"
                Layout.fillWidth: true
                placeholderText: "Output $/1M"
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                font: AppTheme.bodyMedium
                Accessible.name: "Output price per million tokens"
                onAccepted: card.save()
            }
            TextField {
                id: cachedField
                objectName: "priceCachedField"
                Layout.fillWidth: true
                placeholderText: "Cached $/1M"
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                font: AppTheme.bodyMedium
                Accessible.name: "Cached input price per million tokens (optional)"
                ToolTip.visible: hovered && text === ""
                ToolTip.text: "Optional: what cached input costs; without it, cached input costs the input price"
                onAccepted: card.save()
            }
            SettingsFilledButton {
                objectName: "savePriceButton"
                text: "Set"
                onClicked: card.save()
            }
        }

        Text {
            objectName: "priceHint"
            Layout.fillWidth: true
            visible: card.problem !== "" || modelField.text.trim() !== ""
            text: card.problem !== ""
                  ? card.problem
                  : card.describePrice(card.current)
            font: AppTheme.bodySmall
            color: card.problem !== "" ? "#EF5350" : AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        Repeater {
            id: rows
            model: card.prices.userPrices
            delegate: RowLayout {
                required property string providerId
                required property string modelId
                required property real inputPrice
                required property real outputPrice
                required property real cachedInputPrice

                objectName: "priceRow-" + providerId + "-" + modelId
                Layout.fillWidth: true
                spacing: AppTheme.spacingS

                Text {
                    objectName: "priceProviderText"
                    Layout.preferredWidth: 180
                    text: card.prices.revision, card.prices.providerName(providerId)
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: modelId
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurface
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "priceText"
                    text: card.prices.formatPrice(inputPrice) + " in · "
                          + (cachedInputPrice >= 0 ? card.prices.formatPrice(cachedInputPrice) + " cached · " : "")
                          + card.prices.formatPrice(outputPrice) + " out"
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurface
                }
                ChatIconButton {
                    objectName: "editPriceButton"
                    glyph: "\ue3c9" // edit
                    tip: "Edit price"
                    diameter: 36
                    onClicked: card.edit(providerId, modelId, inputPrice, outputPrice, cachedInputPrice)
                }
                ChatIconButton {
                    objectName: "removePriceButton"
                    glyph: "\ue92e" // delete_outline
                    glyphColor: "#EF5350"
                    tip: "Remove price"
                    diameter: 36
                    onClicked: card.prices.removePrice(providerId, modelId)
                }
            }
        }

        Text {
            objectName: "noPricesText"
            visible: rows.count === 0
            text: "No prices of your own yet: list prices apply."
            font: AppTheme.bodySmall
            color: AppTheme.outline
        }
    }
}
