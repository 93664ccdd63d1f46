import QtQuick

// Stands in for UsageController: the same properties, and the loads it was asked for.
QtObject {
    property bool isLoading: false
    property string error: ""
    property var start: null
    property var end: null
    property var providers: []
    property int itemCount: log.count
    property double totalCost: 0
    property double totalTokens: 0
    property var costByProvider: []
    property var costByModel: []
    property var dailyCost: []
    property var totalSplit: ({ billed: 0, estimated: 0, removed: 0, unpriced: 0, messages: 0 })
    property var costParts: ({ input: 0, cachedInput: 0, output: 0, removed: 0 })
    property ListModel log: ListModel {}
    property var endpointFilters: []
    property var endpointNames: ({})

    property var loads: []
    property int refreshes: 0
    property var exports: []

    function load(start, end, providers) {
        loads = loads.concat([{ start: start, end: end, providers: providers }])
    }
    function exportCsv(file) {
        exports = exports.concat([String(file)])
        return ""
    }
    function exportFolder() {
        return "file:///tmp"
    }
    function exportFileName() {
        return "orvanto-usage.csv"
    }
    function providerName(provider) {
        return endpointNames[provider] || provider
    }
    function refresh() {
        refreshes += 1
    }
}
