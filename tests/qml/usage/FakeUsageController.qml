import QtQuick

// Stands in for UsageController: the same properties, and the loads it was asked for.
QtObject {
    property bool isLoading: false
    property string error: ""
    property var start: null
    property var end: null
    property string provider: ""
    property int itemCount: log.count
    property double totalCost: 0
    property double totalTokens: 0
    property var costByProvider: []
    property var costByModel: []
    property var dailyCost: []
    property ListModel log: ListModel {}
    property var endpointFilters: []
    property var endpointNames: ({})

    property var loads: []
    property int refreshes: 0

    function load(start, end, provider) {
        loads = loads.concat([{ start: start, end: end, provider: provider }])
    }
    function providerName(provider) {
        return endpointNames[provider] || provider
    }
    function refresh() {
        refreshes += 1
    }
}
