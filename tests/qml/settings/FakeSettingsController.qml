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
    property var keys: ({})
    property int revision: 0

    property var saves: []
    property var deletes: []
    property var budgets: []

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
    function updateBudget(limit, block) {
        budgets = budgets.concat([{ limit: limit, block: block }])
    }
    // A new state: `error` and the saved/removed markers hold only for the state that sets them.
    function publish(changes) {
        error = ""
        savedProviderId = ""
        removedProviderId = ""
        for (const name in changes)
            fake[name] = changes[name]
        revision += 1
        stateChanged()
    }
}
