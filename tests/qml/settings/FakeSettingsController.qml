import QtQuick

// Stands in for SettingsController: the state it shows, the intents it was sent, and publish()
// to hand the page a new state the way the real controller does.
QtObject {
    id: fake

    property bool isLoading: false
    property string error: ""
    property string savedProviderId: ""
    property string removedProviderId: ""
    property double budgetLimit: 0
    property bool blockOnLimit: false
    property bool autoTitle: true
    property string defaultSystemPrompt: ""
    property bool promptCaching: true
    property var localServers: []
    property bool lookingForLocalServers: false
    property bool localSearchDone: false
    property int localSearches: 0
    property var keys: ({})
    property int revision: 0
    property var endpoints: []
    property var baseUrls: ({})
    property string endpointTestTarget: ""
    property bool endpointTestRunning: false
    property bool endpointTestOk: false
    property string endpointTestMessage: ""
    property string endpointError: ""
    property string savedEndpointId: ""

    property var saves: []
    property var deletes: []
    property var budgets: []
    property var systemPrompts: []
    property var endpointCalls: []
    property var cachingCalls: []

    signal stateChanged

    function apiKey(provider) {
        return keys[provider] || ""
    }
    function saveApiKey(provider, key) {
        saves = saves.concat([{ provider: provider, key: key }])
    }
    function deleteApiKey(provider) {
        deletes = deletes.concat([provider])
    }
    function serviceBaseUrl(provider) {
        return baseUrls[provider] || ""
    }
    function lookForLocalServers() {
        localSearches += 1
    }
    function setPromptCaching(enabled) {
        cachingCalls = cachingCalls.concat([enabled])
    }
    function updateServiceAddress(provider, url) {
        endpointCalls = endpointCalls.concat([{ call: "address", provider: provider, url: url }])
    }
    function addEndpoint(name, url, key) {
        endpointCalls = endpointCalls.concat([{ call: "add", name: name, url: url, key: key }])
    }
    function updateEndpoint(provider, name, url, key) {
        endpointCalls = endpointCalls.concat([{ call: "update", provider: provider, name: name, url: url, key: key }])
    }
    function removeEndpoint(provider) {
        endpointCalls = endpointCalls.concat([{ call: "remove", provider: provider }])
    }
    function testEndpoint(target, url, key) {
        endpointCalls = endpointCalls.concat([{ call: "test", target: target, url: url, key: key }])
    }
    function updateDefaultSystemPrompt(text) {
        systemPrompts = systemPrompts.concat([text])
    }
    function updateBudget(limit, block) {
        budgets = budgets.concat([{ limit: limit, block: block }])
    }
    // A new state: `error` and the saved/removed markers hold only for the state that sets them.
    function publish(changes) {
        error = ""
        savedProviderId = ""
        removedProviderId = ""
        endpointError = ""
        savedEndpointId = ""
        for (const name in changes)
            fake[name] = changes[name]
        revision += 1
        stateChanged()
    }
}
