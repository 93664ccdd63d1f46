import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The session sidebar: 260 wide, or 72 with icons only. The width animates, the content switches
// to the other form at once.
Rectangle {
    id: sidebar

    property bool collapsed: false
    property var sessions
    // -1 while no session is current.
    property real currentSessionId: -1
    property real sessionCost: 0
    // Messages of the session that have no price, so are not in sessionCost.
    property int sessionUnpriced: 0
    // Search results (a SearchResultModel) while the search field holds text.
    property var searchResults
    property bool searching: false
    // Provider id -> the name a person reads (an endpoint's own name); others show their id.
    property var providerLabels: ({})
    readonly property bool searchActive: searchField.text.trim() !== ""
    readonly property bool searchHasFocus: searchField.activeFocus

    signal toggleRequested
    signal newChatRequested
    signal sessionSelected(real sessionId)
    signal renameRequested(real sessionId, string title)
    signal deleteRequested(real sessionId, string title)
    signal settingsRequested
    signal searchChanged(string text)
    signal resultChosen(real sessionId, real messageId)

    function focusSearch() {
        searchField.forceActiveFocus()
        searchField.selectAll()
    }
    function clearSearch() {
        searchField.clear()
        sidebar.searchChanged("")
    }
    function chooseResult(row) {
        if (!sidebar.searchResults || row < 0 || row >= resultList.count)
            return
        const hit = sidebar.searchResults.at(row)
        sidebar.resultChosen(hit.sessionId, hit.messageId)
    }

    readonly property color separatorColor: Qt.rgba(1, 1, 1, 0.05)

    function providerName(provider) {
        const label = providerLabels ? providerLabels[provider] : undefined
        return label !== undefined && label !== "" ? label : provider.toUpperCase()
    }

    implicitWidth: collapsed ? 72 : 260
    width: implicitWidth
    color: AppTheme.surfaceContainerLowest
    clip: true

    Behavior on implicitWidth {
        NumberAnimation {
            duration: 200
            easing.type: Easing.Linear
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: the logo and the toggle, or the toggle alone.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 64

            StandaloneImage {
                objectName: "sidebarLogo"
                visible: !sidebar.collapsed
                anchors.left: parent.left
                anchors.leftMargin: AppTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                height: 32
                width: 32
                sourceSize.height: 64
                sourceSize.width: 64
                source: "qrc:/assets/svg/orvanto.svg"
            }
            Text {
                visible: !sidebar.collapsed
                anchors.left: parent.left
                anchors.leftMargin: AppTheme.spacingL + 32 + AppTheme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                text: "Orvanto"
                font: AppTheme.titleMedium
                color: AppTheme.onSurface
            }
            ChatIconButton {
                objectName: "sidebarToggle"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: sidebar.collapsed ? undefined : parent.right
                anchors.rightMargin: AppTheme.spacingS
                anchors.horizontalCenter: sidebar.collapsed ? parent.horizontalCenter : undefined
                // "menu" to expand, "menu_open" to collapse.
                glyph: sidebar.collapsed ? "\ue5d2" : "\ue9bd"
                tip: sidebar.collapsed ? "Expand Sidebar" : "Collapse Sidebar"
                onClicked: sidebar.toggleRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sidebar.separatorColor
        }

        // New chat: a wide tonal button, or an icon button.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 45 + 2 * AppTheme.spacingM

            Button {
                id: newChatButton
                objectName: "newChatButton"
                visible: !sidebar.collapsed
                anchors.fill: parent
                anchors.margins: AppTheme.spacingM
                height: 45
                padding: 0
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                onClicked: sidebar.newChatRequested()
                ToolTip.visible: hovered
                ToolTip.text: "New chat (Ctrl+N)"
                ToolTip.delay: 600
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: AppTheme.spacingS
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\ue145"
                            font.family: AppTheme.iconFontFamily
                            font.pixelSize: 20
                            color: AppTheme.onPrimaryContainer
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "New Chat"
                            font: AppTheme.labelLarge
                            color: AppTheme.onPrimaryContainer
                        }
                    }
                }
                background: Rectangle {
                    radius: AppTheme.radiusM
                    color: newChatButton.down ? Qt.lighter(AppTheme.primaryContainer, 1.25)
                                              : newChatButton.hovered ? Qt.lighter(AppTheme.primaryContainer, 1.12)
                                                                      : AppTheme.primaryContainer
                    border.width: newChatButton.visualFocus ? 2 : 0
                    border.color: AppTheme.focusRing
                }
            }
            ChatIconButton {
                objectName: "newChatIconButton"
                visible: sidebar.collapsed
                anchors.centerIn: parent
                glyph: "\ue145"
                glyphColor: AppTheme.primary
                tip: "New Chat (Ctrl+N)"
                onClicked: sidebar.newChatRequested()
            }
        }

        // Search: titles and message texts of every chat, as you type.
        Item {
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            Layout.preferredHeight: 40 + AppTheme.spacingS

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacingM
                anchors.rightMargin: AppTheme.spacingM
                anchors.bottomMargin: AppTheme.spacingS
                radius: height / 2
                color: AppTheme.surfaceContainerHigh
                border.width: searchField.activeFocus ? 2 : 0
                border.color: AppTheme.focusRing

                Text {
                    id: searchGlyph
                    anchors.left: parent.left
                    anchors.leftMargin: AppTheme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    // "search"
                    text: "\ue8b6"
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 18
                    color: AppTheme.onSurfaceVariant
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    anchors.left: searchGlyph.right
                    anchors.right: clearSearchButton.visible ? clearSearchButton.left : parent.right
                    anchors.leftMargin: AppTheme.spacingXs
                    anchors.rightMargin: AppTheme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "Search chats (Ctrl+K)"
                    placeholderTextColor: AppTheme.onSurfaceVariant
                    color: AppTheme.onSurface
                    font: AppTheme.bodyMedium
                    selectByMouse: true
                    background: null
                    topPadding: 0
                    bottomPadding: 0
                    leftPadding: 0
                    onTextEdited: sidebar.searchChanged(text)
                    Keys.onDownPressed: resultList.currentIndex = Math.min(resultList.count - 1, resultList.currentIndex + 1)
                    Keys.onUpPressed: resultList.currentIndex = Math.max(0, resultList.currentIndex - 1)
                    Keys.onReturnPressed: sidebar.chooseResult(Math.max(0, resultList.currentIndex))
                    Keys.onEnterPressed: sidebar.chooseResult(Math.max(0, resultList.currentIndex))
                    Keys.onEscapePressed: sidebar.clearSearch()
                }
                ChatIconButton {
                    id: clearSearchButton
                    objectName: "clearSearchButton"
                    visible: searchField.text !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: AppTheme.spacingXs
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 28
                    glyphSize: 16
                    // "close"
                    glyph: "\ue5cd"
                    tip: "Clear search (Esc)"
                    onClicked: sidebar.clearSearch()
                }
            }
        }

        ListView {
            id: resultList
            objectName: "searchResults"
            visible: sidebar.searchActive && !sidebar.collapsed
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sidebar.searchActive ? sidebar.searchResults : null
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            onCountChanged: if (currentIndex >= count) currentIndex = count - 1
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            delegate: resultEntry

            footer: Text {
                objectName: "searchStatus"
                width: ListView.view.width
                visible: text !== ""
                topPadding: AppTheme.spacingM
                leftPadding: AppTheme.spacingL
                rightPadding: AppTheme.spacingL
                text: sidebar.searching ? "Searching…"
                                        : resultList.count === 0 ? "Nothing found" : ""
                wrapMode: Text.Wrap
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }

        ListView {
            id: sessionList
            objectName: "sessionList"
            visible: !sidebar.searchActive || sidebar.collapsed
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sidebar.sessions
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            delegate: sidebar.collapsed ? collapsedEntry : expandedEntry
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sidebar.separatorColor
        }

        // Cost of the current session (expanded only).
        RowLayout {
            objectName: "sessionCostBlock"
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingL + 4
            Layout.rightMargin: AppTheme.spacingL
            Layout.topMargin: AppTheme.spacingM
            Layout.bottomMargin: AppTheme.spacingXs
            spacing: AppTheme.spacingM

            Text {
                // "paid"
                text: "\uf041"
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 18
                color: AppTheme.primary
            }
            ColumnLayout {
                spacing: 0
                Text {
                    objectName: "sessionCostText"
                    text: ChatFormat.sessionCost(sidebar.sessionCost)
                          + (sidebar.sessionUnpriced > 0 ? " + " + sidebar.sessionUnpriced + " unpriced" : "")
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: AppTheme.onSurface
                }
                Text {
                    text: "Session Cost (Est.)"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 10
                    color: AppTheme.outline
                }
            }
        }

        // Settings: an entry, or an icon button.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 48 + AppTheme.spacingXs

            ItemDelegate {
                id: settingsEntry
                objectName: "settingsEntry"
                visible: !sidebar.collapsed
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacingS
                anchors.rightMargin: AppTheme.spacingS
                anchors.topMargin: AppTheme.spacingXs
                focusPolicy: Qt.TabFocus
                onClicked: sidebar.settingsRequested()
                ToolTip.visible: hovered
                ToolTip.text: "Settings (Ctrl+,)"
                ToolTip.delay: 600
                contentItem: Row {
                    spacing: AppTheme.spacingM
                    leftPadding: AppTheme.spacingS
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue8b8"
                        font.family: AppTheme.iconFontFamily
                        font.pixelSize: 20
                        color: AppTheme.onSurfaceVariant
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Settings"
                        font: AppTheme.labelLarge
                        color: AppTheme.onSurface
                    }
                }
                background: Rectangle {
                    radius: AppTheme.radiusS
                    color: settingsEntry.down ? AppTheme.pressed : settingsEntry.hovered ? AppTheme.hover : "transparent"
                    border.width: settingsEntry.visualFocus ? 2 : 0
                    border.color: AppTheme.focusRing
                }
            }
            ChatIconButton {
                objectName: "settingsIconButton"
                visible: sidebar.collapsed
                anchors.centerIn: parent
                glyph: "\ue8b8"
                tip: "Settings (Ctrl+,)"
                onClicked: sidebar.settingsRequested()
            }
        }

        Item {
            Layout.preferredHeight: 8
        }
    }

    Component {
        id: expandedEntry

        ItemDelegate {
            id: entry

            required property real sessionId
            required property string title
            required property string displayTitle
            required property string preview
            required property real lastActivity
            required property string provider
            readonly property bool current: sessionId === sidebar.currentSessionId
            readonly property bool showActions: current || hovered || visualFocus
                                                || renameButton.activeFocus || deleteButton.activeFocus

            objectName: "sessionEntry"
            width: ListView.view.width - 2 * AppTheme.spacingS
            x: AppTheme.spacingS
            height: 60
            padding: 0
            focusPolicy: Qt.TabFocus
            onClicked: sidebar.sessionSelected(sessionId)
            ToolTip.visible: hovered
            ToolTip.text: displayTitle + "\nAlt+↑ / Alt+↓ moves between chats"
            ToolTip.delay: 1200

            contentItem: RowLayout {
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: AppTheme.spacingM
                    Layout.rightMargin: AppTheme.spacingS
                    spacing: 2

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: AppTheme.spacingS
                        Text {
                            id: titleText
                            objectName: "sessionTitle"
                            Layout.fillWidth: true
                            text: entry.displayTitle
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: AppTheme.bodyMedium
                            color: entry.current ? "white" : Qt.rgba(1, 1, 1, 0.75)
                        }
                        Text {
                            objectName: "sessionTime"
                            visible: !entry.showActions
                            text: ChatFormat.activityLabel(entry.lastActivity)
                            font: AppTheme.labelSmall
                            color: AppTheme.outline
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: AppTheme.spacingS
                        // Which service answers in this chat: a small tonal mark before the preview.
                        Rectangle {
                            objectName: "sessionProvider"
                            visible: entry.provider !== ""
                            Layout.maximumWidth: 96
                            implicitWidth: providerText.implicitWidth + 2 * AppTheme.spacingXs + 2
                            implicitHeight: 16
                            radius: 4
                            color: entry.current ? AppTheme.primaryContainer : AppTheme.surfaceContainerHigh
                            Text {
                                id: providerText
                                objectName: "sessionProviderText"
                                anchors.fill: parent
                                anchors.leftMargin: AppTheme.spacingXs
                                anchors.rightMargin: AppTheme.spacingXs
                                text: sidebar.providerName(entry.provider)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: Text.AlignHCenter
                                font.family: AppTheme.labelSmall.family
                                font.pixelSize: 9
                                font.weight: Font.DemiBold
                                font.letterSpacing: 0.4
                                color: entry.current ? AppTheme.onPrimaryContainer : AppTheme.onSurfaceVariant
                            }
                        }
                    Text {
                        objectName: "sessionPreview"
                        Layout.fillWidth: true
                        text: entry.preview !== "" ? entry.preview : "No messages yet"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: AppTheme.bodySmall.family
                        font.pixelSize: AppTheme.bodySmall.pixelSize
                        font.italic: entry.preview === ""
                        color: AppTheme.onSurfaceVariant
                        opacity: entry.current ? 0.9 : 0.7
                    }
                    }
                }
                ChatIconButton {
                    id: renameButton
                    objectName: "renameButton"
                    visible: entry.showActions
                    diameter: 32
                    glyphSize: 16
                    // "edit"
                    glyph: "\ue3c9"
                    tip: "Rename"
                    onClicked: sidebar.renameRequested(entry.sessionId, entry.title)
                }
                ChatIconButton {
                    id: deleteButton
                    objectName: "deleteButton"
                    visible: entry.showActions
                    Layout.rightMargin: AppTheme.spacingXs
                    diameter: 32
                    glyphSize: 16
                    // "delete_outline"
                    glyph: "\ue92e"
                    tip: "Delete chat"
                    onClicked: sidebar.deleteRequested(entry.sessionId, entry.title)
                }
            }
            background: Rectangle {
                radius: 8
                color: entry.current ? Qt.rgba(1, 1, 1, 0.06)
                                     : entry.down ? AppTheme.pressed
                                                  : entry.hovered ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
                border.width: entry.visualFocus ? 2 : 0
                border.color: AppTheme.focusRing
            }
        }
    }

    Component {
        id: resultEntry

        ItemDelegate {
            id: result

            required property int index
            required property real sessionId
            required property real messageId
            required property string title
            required property string snippet
            required property real timestamp
            required property bool isTitle

            objectName: "searchResult"
            width: ListView.view.width - 2 * AppTheme.spacingS
            x: AppTheme.spacingS
            padding: 0
            focusPolicy: Qt.TabFocus
            highlighted: ListView.isCurrentItem
            onClicked: sidebar.resultChosen(sessionId, messageId)

            contentItem: ColumnLayout {
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.spacingS
                    Layout.leftMargin: AppTheme.spacingM
                    Layout.rightMargin: AppTheme.spacingM
                    spacing: AppTheme.spacingS
                    Text {
                        objectName: "resultTitle"
                        Layout.fillWidth: true
                        // A title hit marks its match in the title itself.
                        text: result.isTitle ? result.snippet : result.title
                        textFormat: result.isTitle ? Text.StyledText : Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: AppTheme.labelLarge
                        color: AppTheme.onSurface
                    }
                    Text {
                        objectName: "resultDate"
                        text: ChatFormat.activityLabel(result.timestamp)
                        font: AppTheme.labelSmall
                        color: AppTheme.outline
                    }
                }
                Text {
                    objectName: "resultSnippet"
                    visible: !result.isTitle
                    Layout.fillWidth: true
                    Layout.leftMargin: AppTheme.spacingM
                    Layout.rightMargin: AppTheme.spacingM
                    Layout.bottomMargin: AppTheme.spacingS
                    text: result.snippet
                    // Styled, not rich, text: only that is cut to two lines with an ellipsis.
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
                Item {
                    visible: result.isTitle
                    Layout.preferredHeight: AppTheme.spacingS
                }
            }
            background: Rectangle {
                radius: 8
                color: result.highlighted ? Qt.rgba(1, 1, 1, 0.07)
                                          : result.down ? AppTheme.pressed
                                                        : result.hovered ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
                border.width: result.visualFocus ? 2 : 0
                border.color: AppTheme.focusRing
            }
        }
    }

    Component {
        id: collapsedEntry

        Item {
            id: iconEntry

            required property real sessionId
            required property string displayTitle
            readonly property bool current: sessionId === sidebar.currentSessionId

            width: ListView.view.width
            height: 44

            ChatIconButton {
                objectName: "sessionIconButton"
                anchors.centerIn: parent
                // "chat_bubble_outline"
                glyph: "\ue0cb"
                glyphColor: iconEntry.current ? "white" : AppTheme.outline
                tip: iconEntry.displayTitle
                onClicked: sidebar.sessionSelected(iconEntry.sessionId)
            }
        }
    }
}
