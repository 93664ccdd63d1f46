import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto
import ".."

// The settings page on a stand-in controller, in a real window, for screenshots. `fixture` is a
// JSON state of the controller; `then` is a second state published once the page is up (to show
// the snack bars), `reveal` shows the OpenAI key in clear, and `scrollTo` scrolls the page to the
// item of that object name; `monthSpend` and `spendMonth` are the month's spend the budget shows;
// `assistants`, when given, are the stand-in assistant controller's list.
ApplicationWindow {
    id: window

    property string fixture
    readonly property var state: JSON.parse(fixture)
    property int framesBeforeCapture: 12

    width: 1280
    height: 1000
    visible: true
    color: AppTheme.pageBackground
    Material.theme: Material.Dark
    Material.accent: AppTheme.primary
    Material.primary: AppTheme.primary
    Material.background: AppTheme.pageBackground

    FakeSettingsController {
        id: fake
    }
    FakeAssistantController {
        id: fakeAssistants
        assistants: window.state.assistants || []
    }

    Component.onCompleted: {
        const s = state
        for (const name of ["isLoading", "budgetLimit", "blockOnLimit", "keys", "endpoints",
                            "baseUrls", "endpointTestTarget", "endpointTestOk",
                            "endpointTestMessage", "localServers", "localSearchDone"])
            if (s[name] !== undefined)
                fake[name] = s[name]
        fake.revision += 1
        fake.stateChanged()
        if (s.then)
            fake.publish(s.then)
        if (s.typed !== undefined) {
            const card = findCard("gemini")
            if (card)
                card.keyText = s.typed
        }
        if (s.reveal) {
            const card = findCard("openai")
            if (card)
                card.obscured = false
        }
        if (s.scrollTo) {
            const target = findNamed(s.scrollTo)
            let flick = target
            while (flick && flick.contentY === undefined)
                flick = flick.parent
            if (target && flick)
                flick.contentY = Math.min(target.mapToItem(flick.contentItem, 0, 0).y - 16,
                                          flick.contentHeight - flick.height)
        }
    }

    function findCard(provider) {
        return findNamed("providerCard-" + provider)
    }
    function findNamed(name) {
        const walk = item => {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = walk(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        return walk(view)
    }

    StackView {
        anchors.fill: parent
        initialItem: SettingsView {
            id: view
            controller: fake
            keyringMissing: window.state.keyringMissing === true
            monthSpend: window.state.monthSpend || 0
            spendMonth: window.state.spendMonth || ""
            assistantController: window.state.assistants !== undefined ? fakeAssistants : null
        }
    }
}
