import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

Item {
    id: root
    width: 800
    height: 600

TestCase {
    id: testCase
    name: "UsageHistory"
    when: windowShown

    Component {
        id: fakeComponent
        FakeUsageController {}
    }
    Component {
        id: viewComponent
        UsageHistoryView {
            width: root.width
            height: root.height
        }
    }

    function makeView(settings) {
        const fake = createTemporaryObject(fakeComponent, root, settings || {})
        const view = createTemporaryObject(viewComponent, root, { controller: fake })
        verify(view)
        return { fake: fake, view: view }
    }
    function child(root, name) {
        const found = findChild(root, name)
        verify(found, "no child " + name)
        return found
    }
    function childrenNamed(root, name) {
        const found = []
        const walk = item => {
            if (item.objectName === name)
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return found
    }
    function chipLabel(chip) {
        return findChild(chip, "chipLabel").text
    }
    function cardValue(view, card) {
        return findChild(child(view, card), "summaryValue").text
    }

    function test_emptyData() {
        const t = makeView()
        compare(child(t.view, "itemCount").text, "0 items found")
        compare(cardValue(t.view, "totalCostCard"), "$0.0000")
        compare(cardValue(t.view, "totalTokensCard"), "0")
        compare(cardValue(t.view, "totalMessagesCard"), "0")
        verify(!child(t.view, "providerShare").visible)
        verify(!child(t.view, "modelShare").visible)
        verify(!child(t.view, "dailyChart").visible)
        compare(chipLabel(child(t.view, "dateChip")), "All Time")
        compare(chipLabel(child(t.view, "providerChip")), "All Providers")
        verify(!child(t.view, "clearFilters").visible)
    }

    function test_loadingAndErrorHideTheContent_data() {
        return [
            { tag: "loading", isLoading: true, error: "", busy: true, errorShown: false, content: false },
            { tag: "error", isLoading: false, error: "disk gone", busy: false, errorShown: true, content: false },
            { tag: "loaded", isLoading: false, error: "", busy: false, errorShown: false, content: true },
            // A load that is running hides an older error.
            { tag: "loading after error", isLoading: true, error: "x", busy: true, errorShown: false, content: false },
        ]
    }
    function test_loadingAndErrorHideTheContent(data) {
        const t = makeView({ isLoading: data.isLoading, error: data.error })
        compare(child(t.view, "usageLoading").visible, data.busy)
        compare(child(t.view, "usageError").visible, data.errorShown)
        compare(child(t.view, "usageContent").visible, data.content)
        if (data.errorShown)
            compare(child(t.view, "usageError").text, "Error: disk gone")
    }

    function test_refreshLoadsWithoutFilters() {
        const t = makeView({ isLoading: false, error: "bad" })
        mouseClick(child(t.view, "refreshButton"))
        compare(t.fake.refreshes, 1)
        compare(t.fake.loads.length, 0)
    }

    // A total says how much of it is estimated and how many messages it leaves out.
    function test_totalsCarryTheirMarks() {
        const t = makeView({ totalCost: 1.5, totalSplit: { billed: 1.0, estimated: 0.5, removed: 0, unpriced: 3, messages: 9 },
                             costParts: { input: 0.5, cachedInput: 0.25, output: 0.75, removed: 0 } })
        t.fake.log.append({ preview: "a", providerId: "openai", modelId: "m", sentAt: new Date(), costValue: 1.5 })
        compare(cardValue(t.view, "totalCostCard"), "≈ $1.5000 + 3 unpriced")
        const breakdown = child(t.view, "breakdownCard")
        verify(breakdown.visible)
        const figure = name => findChild(child(breakdown, name), "figureValue").text
        compare(figure("inputFigure"), "$0.5000")
        compare(figure("cachedInputFigure"), "$0.2500")
        compare(figure("outputFigure"), "$0.7500")
        compare(figure("billedFigure"), "$1.0000")
        compare(figure("estimatedFigure"), "≈ $0.5000")
        compare(figure("unpricedFigure"), "3 messages")
        verify(!child(breakdown, "removedFigure").visible)
    }

    function test_totals() {
        const t = makeView({ totalCost: 0.0123, totalTokens: 123456, costByProvider: [{ key: "openai", value: 0.0123 }] })
        t.fake.log.append({ preview: "a", providerId: "openai", modelId: "m", sentAt: new Date(), costValue: 0.0123 })
        compare(cardValue(t.view, "totalCostCard"), "$0.0123")
        compare(cardValue(t.view, "totalTokensCard"), "123,456")
        compare(cardValue(t.view, "totalMessagesCard"), "1")
        compare(child(t.view, "itemCount").text, "1 items found")
    }

    function test_sharesAndBar() {
        const t = makeView({
            costByProvider: [{ key: "openai", value: 1.0 }, { key: "gemini", value: 3.0 }],
            costByModel: [{ key: "tiny", value: 0.004 }, { key: "big", value: 1.0 }, { key: "free", value: 0 }]
        })
        const providerRows = childrenNamed(child(t.view, "providerShare"), "legendRow")
        compare(providerRows.length, 2)
        compare(providerRows[0].share, "25.0%")
        compare(providerRows[1].share, "75.0%")
        compare(providerRows[0].money, "$1.0000")
        const providerSegments = childrenNamed(child(t.view, "providerShare"), "shareSegment")
        fuzzyCompare(providerSegments[1].width, 3 * providerSegments[0].width, 0.5)

        // Below one cent: still a visible segment; nothing at all gets no width.
        const modelShare = child(t.view, "modelShare")
        const modelRows = childrenNamed(modelShare, "legendRow")
        compare(modelRows[0].share, "0.4%")
        const segments = childrenNamed(modelShare, "shareSegment")
        compare(segments.length, 3)
        verify(segments[0].width >= 4, segments[0].width)
        compare(segments[2].width, 0)
        fuzzyCompare(segments[0].width + segments[1].width, child(modelShare, "shareBar").width, 0.5)
    }

    // Shares of less than a cent in all: the bar still shows them in proportion.
    function test_subCentSharesFillTheBar() {
        const t = makeView({ costByProvider: [{ key: "gemini", value: 0.0091 }, { key: "openai", value: 0.0005 }] })
        const card = child(t.view, "providerShare")
        const rows = childrenNamed(card, "legendRow")
        compare(rows[0].share, "94.8%")
        const segments = childrenNamed(card, "shareSegment")
        const bar = child(card, "shareBar")
        fuzzyCompare(segments[0].width, bar.width * 0.0091 / 0.0096, 4.5)
        verify(segments[1].width >= 4)
    }

    function test_zeroTotalsShowZeroShares() {
        const t = makeView({ costByProvider: [{ key: "openai", value: 0 }, { key: "unknown", value: 0 }] })
        const card = child(t.view, "providerShare")
        verify(card.visible)
        const rows = childrenNamed(card, "legendRow")
        compare(rows[0].share, "0.0%")
        compare(rows[1].share, "0.0%")
        for (const segment of childrenNamed(card, "shareSegment"))
            compare(segment.width, 0)
    }

    // A provider or model keeps its colour when the list around it changes (a filter, a new
    // model): the colour comes from its id, not its place.
    function test_coloursFollowTheKeyNotThePosition() {
        const all = makeView({ costByProvider: [{ key: "openai", value: 2 }, { key: "gemini", value: 1 }],
                               costByModel: [{ key: "gpt-4o", value: 1 }, { key: "gemini-2.5-pro", value: 1 }] })
        const filtered = makeView({ costByProvider: [{ key: "gemini", value: 1 }],
                                    costByModel: [{ key: "gemini-2.5-pro", value: 1 }] })
        const swatches = (t, card) => childrenNamed(child(t.view, card), "legendRow").map(row => String(row.swatch))
        compare(swatches(filtered, "providerShare")[0], swatches(all, "providerShare")[1])
        compare(swatches(filtered, "modelShare")[0], swatches(all, "modelShare")[1])
        verify(swatches(all, "providerShare")[0] !== swatches(all, "providerShare")[1])
    }

    function test_dailyBars() {
        const t = makeView({ dailyCost: [
            { day: "2025-01-05", value: 2.0 },
            { day: "2025-01-06", value: 1.0 },
            { day: "2025-01-09", value: 0.0 }
        ] })
        const bars = childrenNamed(child(t.view, "dailyChart"), "dayBar")
        compare(bars.length, 3)
        compare(bars.map(bar => bar.barHeight), [100, 50, 0])
        // A value axis with round steps up to the highest day.
        const labels = childrenNamed(child(t.view, "valueAxis"), "axisLabel").map(label => label.text)
        compare(labels, ["$0.00", "$0.50", "$1.00", "$1.50", "$2.00"])
        compare(bars.map(bar => findChild(bar, "dayLabel").text), ["05", "06", "09"])
        compare(findChild(bars[0], "bar").width, 20)
        const flick = child(t.view, "dailyFlick")
        verify(!flick.interactive, "three bars fit")
    }

    function test_manyDaysScrollSideways() {
        const days = []
        for (let i = 1; i <= 200; ++i)
            days.push({ day: "2025-" + String(Math.floor(i / 28) + 1).padStart(2, "0") + "-" + String(i % 28 + 1).padStart(2, "0"), value: i })
        const t = makeView({ dailyCost: days })
        const flick = child(t.view, "dailyFlick")
        verify(flick.contentWidth > flick.width)
        verify(flick.interactive)
    }

    function test_filterChips_data() {
        return [
            { tag: "none", start: null, end: null, providers: [], date: "All Time", chip: "All Providers", clear: false },
            { tag: "range", start: new Date(2025, 0, 5), end: new Date(2025, 1, 3), providers: [], date: "Jan 5 - Feb 3", chip: "All Providers", clear: true },
            { tag: "provider", start: null, end: null, providers: ["gemini"], date: "All Time", chip: "Gemini", clear: true },
            { tag: "two", start: null, end: null, providers: ["openai", "gemini"], date: "All Time", chip: "OpenAI + Gemini", clear: true },
            { tag: "three", start: null, end: null, providers: ["openai", "gemini", "custom-1"], date: "All Time", chip: "3 Providers", clear: true },
            { tag: "both", start: new Date(2025, 11, 31), end: new Date(2026, 0, 1), providers: ["openai"], date: "Dec 31 - Jan 1", chip: "OpenAI", clear: true },
        ]
    }
    function test_filterChips(data) {
        const t = makeView({ start: data.start, end: data.end, providers: data.providers })
        compare(chipLabel(child(t.view, "dateChip")), data.date)
        compare(chipLabel(child(t.view, "providerChip")), data.chip)
        compare(child(t.view, "clearFilters").visible, data.clear)
        if (data.clear) {
            mouseClick(child(t.view, "clearFilters"))
            compare(t.fake.refreshes, 1)
        }
    }

    // The menu ticks any number of providers and keeps the range; "All Providers" clears the
    // ticks. It stays open while the user ticks.
    function test_providerMenuChoosesSeveralAndKeepsTheRange() {
        const start = new Date(2025, 0, 5)
        const end = new Date(2025, 1, 3)
        const t = makeView({ start: start, end: end, providers: ["openai"], endpointFilters: [{ label: "Local", value: "custom-1" }] })
        mouseClick(child(t.view, "providerChip"))
        const menu = child(t.view, "providerMenu")
        tryCompare(menu, "opened", true)
        const entry = value => child(menu.contentItem, "providerEntry-" + value)
        compare(["all", "openai", "gemini", "anthropic", "custom-1"].map(value => entry(value).text),
                ["All Providers", "OpenAI", "Gemini", "Claude", "Local"])
        compare(["all", "openai", "gemini", "anthropic", "custom-1"].map(value => entry(value).checked),
                [false, true, false, false, false])

        mouseClick(entry("gemini"))
        compare(t.fake.loads.length, 1)
        compare(t.fake.loads[0].providers, ["openai", "gemini"])
        compare(t.fake.loads[0].start, start)
        compare(t.fake.loads[0].end, end)
        verify(menu.opened, "the menu stays open for the next tick")

        // The state answers with the new ticks; unticking one sends the rest.
        t.fake.providers = ["openai", "gemini"]
        mouseClick(entry("openai"))
        compare(t.fake.loads[1].providers, ["gemini"])
        // Ticking every provider is the same as all of them.
        t.fake.providers = ["openai", "gemini", "anthropic"]
        mouseClick(entry("custom-1"))
        compare(t.fake.loads[2].providers, [])
        mouseClick(entry("all"))
        compare(t.fake.loads[3].providers, [])
        compare(t.fake.loads[3].start, start)
    }

    // The export button asks where to save and hands the chosen file to the controller.
    function test_exportAsksForAFileAndWritesTheLog() {
        const t = makeView()
        t.fake.log.append({ preview: "a", providerId: "openai", modelId: "m", sentAt: new Date(), costValue: 0.5 })
        const button = child(t.view, "exportCsvButton")
        tryCompare(button, "enabled", true)
        mouseClick(button)
        const loader = child(t.view, "usageExportLoader")
        tryVerify(() => loader.item !== null)
        compare(String(loader.item.selectedFile), "file:///tmp/orvanto-usage.csv")
        loader.item.accept()
        compare(t.fake.exports, ["file:///tmp/orvanto-usage.csv"])
        tryCompare(child(t.view, "snackbar"), "message", "Exported the log as CSV")
        loader.item.close()
    }

    function test_filterIconOpensTheProviderMenu() {
        const t = makeView()
        mouseClick(child(t.view, "filterButton"))
        tryCompare(child(t.view, "providerMenu"), "opened", true)
    }

    function test_logRows() {
        const t = makeView()
        t.fake.log.append({ preview: "How do I sort a list?", providerId: "openai", modelId: "gpt-4o", sentAt: new Date(2025, 2, 9, 7, 5), costValue: 0.0012346,
                            chatTitle: "Sorting", tokens: 10000, cachedTokens: 8000, fromUser: true, costKind: "billed", sessionId: 0, messageId: 0 })
        t.fake.log.append({ preview: "orphan", providerId: "unknown", modelId: "unknown", sentAt: new Date(2025, 11, 31, 23, 30), costValue: 0,
                            chatTitle: "", tokens: 0, cachedTokens: 0, fromUser: false, costKind: "", sessionId: 0, messageId: 12 })
        t.fake.log.append({ preview: "estimated", providerId: "gemini", modelId: "gemini-2.5-pro", sentAt: new Date(2025, 11, 31, 23, 30), costValue: 0.25,
                            chatTitle: "Guess", tokens: 1234, cachedTokens: 0, fromUser: false, costKind: "estimated" })
        t.fake.log.append({ preview: "no price", providerId: "openai", modelId: "gpt-9", sentAt: new Date(2025, 11, 31, 23, 30), costValue: 0,
                            chatTitle: "New", tokens: 42, cachedTokens: 0, fromUser: true, costKind: "unpriced" })
        const list = child(t.view, "usageList")
        tryCompare(list, "count", 4)
        list.forceLayout()
        const titles = childrenNamed(list.contentItem, "logTitle").map(item => item.text)
        verify(titles.indexOf("How do I sort a list?") >= 0)
        const subtitles = childrenNamed(list.contentItem, "logSubtitle").map(item => item.text)
        verify(subtitles.indexOf("Sorting · OpenAI · gpt-4o · Mar 9, 07:05") >= 0, subtitles)
        verify(subtitles.indexOf("unknown · unknown · Dec 31, 23:30") >= 0, subtitles)
        const costs = childrenNamed(list.contentItem, "logCost").map(item => item.text)
        verify(costs.indexOf("$0.001235") >= 0, costs)
        verify(costs.indexOf("$0.000000") >= 0, costs)
        verify(costs.indexOf("≈ $0.250000") >= 0, costs)
        verify(costs.indexOf("no price") >= 0, costs)
        const tokens = childrenNamed(list.contentItem, "logTokens").map(item => item.text)
        verify(tokens.indexOf("10,000 tokens in, 8,000 cached") >= 0, tokens)
        verify(tokens.indexOf("≈ 1,234 tokens out") >= 0, tokens)

        // A row of a chat that still exists opens its message; a removed one does not.
        const chosen = []
        t.view.messageChosen.connect((sessionId, messageId) => chosen.push([sessionId, messageId]))
        t.fake.log.setProperty(0, "sessionId", 7)
        t.fake.log.setProperty(0, "messageId", 11)
        const rows = childrenNamed(list.contentItem, "logRow")
        const first = rows.find(row => row.content === "How do I sort a list?")
        const orphan = rows.find(row => row.content === "orphan")
        tryCompare(first, "openable", true)
        verify(!orphan.openable)
        mouseClick(first)
        mouseClick(orphan)
        compare(chosen, [[7, 11]])
    }

    function test_datePickerSendsTheRangeWithTheCurrentProvider() {
        const t = makeView({ providers: ["gemini"] })
        mouseClick(child(t.view, "dateChip"))
        const picker = child(t.view, "dateRangePicker")
        tryCompare(picker, "opened", true)
        compare(picker.rangeStart, null)
        picker.pick(new Date(2025, 0, 5))
        picker.pick(new Date(2025, 1, 3))
        picker.confirm()
        compare(t.fake.loads.length, 1)
        compare(t.fake.loads[0].providers, ["gemini"])
        compare(t.fake.loads[0].start.getTime(), new Date(2025, 0, 5).getTime())
        compare(t.fake.loads[0].end.getTime(), new Date(2025, 1, 3).getTime())
    }

    function test_dismissedPickerSendsNothing() {
        const t = makeView({ start: new Date(2025, 0, 5), end: new Date(2025, 1, 3) })
        mouseClick(child(t.view, "dateChip"))
        const picker = child(t.view, "dateRangePicker")
        tryCompare(picker, "opened", true)
        compare(picker.rangeStart.getTime(), new Date(2025, 0, 5).getTime())
        compare(picker.rangeEnd.getTime(), new Date(2025, 1, 3).getTime())
        picker.pick(new Date(2025, 2, 1))
        mouseClick(child(picker.footer, "cancelButton"))
        tryCompare(picker, "opened", false)
        compare(t.fake.loads.length, 0)
    }
}
}
