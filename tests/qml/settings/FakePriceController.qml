import QtQuick

// Stands in for ModelPriceController: the user's prices as a list model, the calls it was sent,
// and a canned answer for setPrice (`refusal`, "" to accept).
QtObject {
    id: fake

    property int revision: 0
    property var providers: [{ id: "openai", name: "OPENAI" }, { id: "gemini", name: "GEMINI" },
                             { id: "custom-1", name: "Box under the desk" }]
    property int refreshes: 0
    property string refusal: ""
    property var sets: []
    property var removals: []
    property ListModel userPrices: ListModel {}

    function priceOf(provider, model) {
        for (let i = 0; i < userPrices.count; ++i) {
            const row = userPrices.get(i)
            if (row.providerId === provider && row.modelId === model)
                return { input: row.inputPrice, output: row.outputPrice,
                         cachedInput: row.cachedInputPrice >= 0 ? row.cachedInputPrice : row.inputPrice,
                         source: "user", matched: model }
        }
        if (model === "gpt-4o")
            return { input: 2.5, output: 10, cachedInput: 1.25, source: "list", matched: "gpt-4o" }
        if (provider.startsWith("custom-"))
            return { input: 0, output: 0, cachedInput: 0, source: "default", matched: "" }
        return { input: 0, output: 0, cachedInput: 0, source: "unknown", matched: "" }
    }
    // As the real one reads the card's texts: "$" in front and blanks around are allowed.
    function parse(text) {
        return Number(String(text).replace("$", "").trim())
    }
    function setPrice(provider, model, input, output, cachedInput) {
        sets = sets.concat([{ provider: provider, model: model, input: input, output: output,
                              cachedInput: cachedInput }])
        if (refusal !== "")
            return refusal
        userPrices.append({ providerId: provider, modelId: model.trim(),
                            inputPrice: fake.parse(input), outputPrice: fake.parse(output),
                            cachedInputPrice: String(cachedInput ?? "").trim() === "" ? -1 : fake.parse(cachedInput) })
        revision += 1
        return ""
    }
    function removePrice(provider, model) {
        removals = removals.concat([{ provider: provider, model: model }])
        for (let i = 0; i < userPrices.count; ++i) {
            if (userPrices.get(i).providerId === provider && userPrices.get(i).modelId === model) {
                userPrices.remove(i)
                revision += 1
                return true
            }
        }
        return false
    }
    function providerName(provider) {
        const found = providers.find(p => p.id === provider)
        return found ? found.name : provider
    }
    function refresh() {
        refreshes += 1
    }
    function formatPrice(value) {
        return "$" + value.toFixed(2)
    }
}
