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

    function test_totals() {
        const t = makeView({ totalCost: 0.0123, totalTokens: 123456, costByProvider: [{ key: "openai", value: 0.0123 }] })
        t.fake.log.append({ preview: "a", providerId: "openai", modelId: "m", sentAt: new Date(), costValue: 0.0123 })
        compare(cardValue(t.view, "totalCostCard"), "$0.0123")
        compare(cardValue(t.view, "totalTokensCard"), "123456")
        compare(cardValue(t.view, "totalMessagesCard"), "1")
        compare(child(t.view, "itemCount").text, "1 items found")
    }

    function test_sharesAndBar() {
        const t = makeView({
            costByProvider: [{ key: "openai", value: 1.0 }, { key: "gemini", value: 3.0 }],
            costByModel: [{ key: "tiny", value: 0.004 }, { key: "big", value: 1.0 }]
        })
        const providerRows = childrenNamed(child(t.view, "providerShare"), "legendRow")
        compare(providerRows.length, 2)
        compare(providerRows[0].share, "25.0%")
        compare(providerRows[1].share, "75.0%")

        // Below one cent: a legend row with its share, but no width in the bar.
        const modelShare = child(t.view, "modelShare")
        const modelRows = childrenNamed(modelShare, "legendRow")
        compare(modelRows[0].share, "0.4%")
        const segments = childrenNamed(modelShare, "shareSegment")
        compare(segments.length, 2)
        compare(segments[0].width, 0)
        fuzzyCompare(segments[1].width, child(modelShare, "shareBar").width, 0.5)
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

    function test_paletteStartsOverAtTheSixthEntry() {
        const models = []
        for (let i = 0; i < 6; ++i)
            models.push({ key: "model-" + i, value: 1 + i })
        const t = makeView({ costByModel: models })
        const rows = childrenNamed(child(t.view, "modelShare"), "legendRow")
        compare(rows.length, 6)
        const colors = rows.map(row => String(row.swatch))
        compare(colors[5], colors[0])
        compare(new Set(colors.slice(0, 5)).size, 5)
        verify(!child(t.view, "providerShare").visible)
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
            { tag: "none", start: null, end: null, provider: "", date: "All Time", chip: "All Providers", clear: false },
            { tag: "range", start: new Date(2025, 0, 5), end: new Date(2025, 1, 3), provider: "", date: "Jan 5 - Feb 3", chip: "All Providers", clear: true },
            { tag: "provider", start: null, end: null, provider: "gemini", date: "All Time", chip: "GEMINI", clear: true },
            { tag: "both", start: new Date(2025, 11, 31), end: new Date(2026, 0, 1), provider: "openai", date: "Dec 31 - Jan 1", chip: "OPENAI", clear: true },
        ]
    }
    function test_filterChips(data) {
        const t = makeView({ start: data.start, end: data.end, provider: data.provider })
        compare(chipLabel(child(t.view, "dateChip")), data.date)
        compare(chipLabel(child(t.view, "providerChip")), data.chip)
        compare(child(t.view, "clearFilters").visible, data.clear)
        if (data.clear) {
            mouseClick(child(t.view, "clearFilters"))
            compare(t.fake.refreshes, 1)
        }
    }

    function test_providerMenuKeepsTheRangeAndMarksTheCurrentEntry() {
        const start = new Date(2025, 0, 5)
        const end = new Date(2025, 1, 3)
        const t = makeView({ start: start, end: end, provider: "openai" })
        mouseClick(child(t.view, "providerChip"))
        const menu = child(t.view, "providerMenu")
        tryCompare(menu, "opened", true)
        const entries = ["all", "openai", "gemini"].map(value => menu.itemAt(["all", "openai", "gemini"].indexOf(value)))
        compare(entries.map(entry => entry.text), ["All Providers", "OpenAI", "Gemini"])
        compare(entries.map(entry => entry.checked), [false, true, false])

        entries[2].triggered()
        compare(t.fake.loads.length, 1)
        compare(t.fake.loads[0].provider, "gemini")
        compare(t.fake.loads[0].start, start)
        compare(t.fake.loads[0].end, end)

        t.view.chooseProvider("all")
        compare(t.fake.loads[1].provider, "")
        compare(t.fake.loads[1].start, start)
    }

    function test_logRows() {
        const t = makeView()
        t.fake.log.append({ preview: "How do I sort a list?", providerId: "openai", modelId: "gpt-4o", sentAt: new Date(2025, 2, 9, 7, 5), costValue: 0.0012346 })
        t.fake.log.append({ preview: "orphan", providerId: "unknown", modelId: "unknown", sentAt: new Date(2025, 11, 31, 23, 30), costValue: 0 })
        const list = child(t.view, "usageList")
        tryCompare(list, "count", 2)
        list.forceLayout()
        const titles = childrenNamed(list.contentItem, "logTitle").map(item => item.text)
        verify(titles.indexOf("How do I sort a list?") >= 0)
        const subtitles = childrenNamed(list.contentItem, "logSubtitle").map(item => item.text)
        verify(subtitles.indexOf("openai · gpt-4o · Mar 9, 07:05") >= 0, subtitles)
        verify(subtitles.indexOf("unknown · unknown · Dec 31, 23:30") >= 0, subtitles)
        const costs = childrenNamed(list.contentItem, "logCost").map(item => item.text)
        verify(costs.indexOf("$0.001235") >= 0, costs)
        verify(costs.indexOf("$0.000000") >= 0, costs)
    }

    function test_datePickerSendsTheRangeWithTheCurrentProvider() {
        const t = makeView({ provider: "gemini" })
        mouseClick(child(t.view, "dateChip"))
        const picker = child(t.view, "dateRangePicker")
        tryCompare(picker, "opened", true)
        compare(picker.rangeStart, null)
        picker.pick(new Date(2025, 0, 5))
        picker.pick(new Date(2025, 1, 3))
        picker.confirm()
        compare(t.fake.loads.length, 1)
        compare(t.fake.loads[0].provider, "gemini")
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
