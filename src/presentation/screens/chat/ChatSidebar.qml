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

    signal toggleRequested
    signal newChatRequested
    signal sessionSelected(real sessionId)
    signal renameRequested(real sessionId, string title)
    signal deleteRequested(real sessionId, string title)
    signal settingsRequested

    readonly property color separatorColor: Qt.rgba(1, 1, 1, 0.05)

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

            Image {
                objectName: "sidebarLogo"
                visible: !sidebar.collapsed
                anchors.left: parent.left
                anchors.leftMargin: AppTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                height: 32
                width: 32
                sourceSize.height: 64
                sourceSize.width: 64
                fillMode: Image.PreserveAspectFit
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

        ListView {
            id: sessionList
            objectName: "sessionList"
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
