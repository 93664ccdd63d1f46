import QtQuick

// Stands in for AssistantController: the assistants it lists, the calls it was sent, and canned
// answers: `refusal` for save ("" to accept), `importResult` for importFrom.
QtObject {
    id: fake

    property var assistants: []
    readonly property int count: assistants.length
    property string refusal: ""
    property var importResult: ({ error: "", count: 0, notes: [] })
    property string exportError: ""
    property var saves: []
    property var removals: []
    property var used: []
    property var exports: []
    property int nextId: 100
    property int refreshes: 0

    function save(id, name, provider, model, systemPrompt, parameters) {
        saves = saves.concat([{ id: id, name: name, provider: provider, model: model,
                                systemPrompt: systemPrompt, parameters: parameters }])
        if (refusal !== "")
            return refusal
        const entry = { id: id >= 0 ? id : nextId++, name: name.trim(), provider: provider,
                        model: model.trim(), systemPrompt: systemPrompt, parameters: {},
                        providerKnown: true, used: false }
        assistants = id >= 0 ? assistants.map(a => a.id === id ? entry : a) : assistants.concat([entry])
        return ""
    }
    function remove(id) {
        removals = removals.concat([id])
        const before = assistants.length
        assistants = assistants.filter(a => a.id !== id)
        return assistants.length < before
    }
    function markUsed(id) {
        used = used.concat([id])
    }
    function refresh() {
        refreshes += 1
    }
    function parameterSupport(provider, model) {
        const reasoning = model.startsWith("o3") || model.startsWith("gpt-5")
        return { temperature: !reasoning, topP: !reasoning, maxOutputTokens: true,
                 efforts: reasoning ? ["minimal", "low", "medium", "high"] : [] }
    }
    function parametersProblem(parameters) {
        const t = String(parameters.temperature || "").trim()
        return t !== "" && !(Number(t) >= 0 && Number(t) <= 2)
               ? "The temperature must be a number from 0 to 2." : ""
    }
    function exportTo(file) {
        exports = exports.concat([String(file)])
        return exportError
    }
    function importFrom(file) {
        return importResult
    }
    function fileFolder() {
        return "file:///tmp"
    }
}
