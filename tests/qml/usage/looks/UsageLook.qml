import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto
import ".."

// The analytics page on a stand-in controller, in a real window, for screenshots. `fixture` is a
// JSON state: the controller's fields, `log` as a number of generated rows or a list of rows, and
// `openPicker` to show the date-range picker over the page, `openMenu` the provider filter,
// `height` for a taller window than 860.
ApplicationWindow {
    id: window

    property string fixture
    readonly property var state: JSON.parse(fixture)
    property int framesBeforeCapture: state.openPicker || state.openMenu ? 40 : 8

    width: 1280
    height: state.height || 860
    visible: true
    color: AppTheme.pageBackground
    Material.theme: Material.Dark
    Material.accent: AppTheme.primary
    Material.primary: AppTheme.primary
    Material.background: AppTheme.pageBackground

    FakeUsageController {
        id: fake
    }

    function day(text) {
        const parts = text.split("-")
        return new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))
    }

    Component.onCompleted: {
        const s = state
        for (const name of ["isLoading", "error", "providers", "totalCost", "totalTokens", "costByProvider", "costByModel", "dailyCost", "totalSplit", "costParts"])
            if (s[name] !== undefined)
                fake[name] = s[name]
        if (s.start)
            fake.start = day(s.start)
        if (s.end)
            fake.end = day(s.end)
        const models = ["gpt-4o", "gpt-4o-mini", "gemini-1.5-pro", "gemini-1.5-flash", "o1-mini", "gpt-4-turbo"]
        const texts = ["How do I sort a list of tuples by the second element in Python?",
                       "Explain the difference between a process and a thread, with examples for Linux and Windows, and what that means for memory usage.",
                       "Write a haiku about autumn rain",
                       "Sure! Here is a detailed answer with code: print('hi')",
                       "What is 17 * 23?"]
        const titles = ["Sorting tuples", "Processes and threads", "Autumn haiku", "Python basics", "Mental arithmetic"]
        const kinds = ["billed", "billed", "estimated", "billed", "unpriced"]
        const only = s.providers || []
        if (typeof s.log === "number") {
            for (let i = 0; i < s.log; ++i) {
                const provider = i % 3 === 2 ? "gemini" : "openai"
                if (only.length > 0 && only.indexOf(provider) < 0)
                    continue
                const kind = kinds[i % kinds.length]
                fake.log.append({ preview: texts[i % texts.length], providerId: i % 17 === 16 ? "unknown" : provider,
                                  modelId: i % 17 === 16 ? "unknown" : models[i % models.length],
                                  sentAt: new Date(2025, 10, 1 + (i % 28), 9 + (i % 12), (i * 7) % 60),
                                  costValue: kind === "unpriced" ? 0 : 0.000137 * (1 + (i % 9)),
                                  chatTitle: titles[i % titles.length], tokens: 120 + 37 * i,
                                  cachedTokens: i % 4 === 0 ? 64 : 0, fromUser: i % 2 === 0, costKind: kind })
            }
        }
        if (s.openPicker)
            view.openDatePicker()
        if (s.openMenu)
            view.openProviderMenu()
    }

    StackView {
        anchors.fill: parent
        initialItem: UsageHistoryView {
            id: view
            controller: fake
        }
    }
}
