import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The top strip of an open chat: its title, provider and model, and a menu of what can be done
// with the whole chat.
Rectangle {
    id: header

    property string title
    property string provider
    // An endpoint's own name, a built-in service's label; "" falls back to the id.
    property string providerName: ""
    property string model
    // The chat's model settings on one line; "" when none is set.
    property string parametersSummary: ""

    signal copyMarkdownRequested
    signal systemPromptRequested
    signal modelSettingsRequested
    signal exportRequested(string format)
    signal renameRequested
    signal deleteRequested

    implicitHeight: 56
    color: AppTheme.pageBackground

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppTheme.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingXl
        anchors.rightMargin: AppTheme.spacingM
        spacing: AppTheme.spacingM

        Text {
            objectName: "chatTitle"
            Layout.fillWidth: true
            text: ChatFormat.displayTitle(header.title)
            elide: Text.ElideRight
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
        }
        Rectangle {
            objectName: "modelChip"
            visible: header.model !== ""
            Layout.preferredHeight: 28
            Layout.preferredWidth: chipText.implicitWidth + 2 * AppTheme.spacingM
            // The title keeps room: a long list of settings is cut short, the tip has it all.
            Layout.maximumWidth: Math.max(160, header.width * 0.55)
            radius: AppTheme.radiusS
            color: "transparent"
            border.width: 1
            border.color: AppTheme.outlineVariant
            Text {
                id: chipText
                anchors.centerIn: parent
                objectName: "modelChipText"
                width: Math.min(implicitWidth, parent.width - 2 * AppTheme.spacingM)
                elide: Text.ElideRight
                text: (header.providerName !== "" ? header.providerName : header.provider.toUpperCase())
                      + " · " + header.model
                      + (header.parametersSummary !== "" ? " · " + header.parametersSummary : "")
                font: AppTheme.labelMedium
                color: AppTheme.onSurfaceVariant
            }
            TapHandler {
                onTapped: header.modelSettingsRequested()
            }
            HoverHandler {
                id: chipHover
                cursorShape: Qt.PointingHandCursor
            }
            ToolTip.visible: chipHover.hovered
            ToolTip.delay: 600
            ToolTip.text: header.parametersSummary !== ""
                          ? "Model settings: " + header.parametersSummary : "Model settings"
        }
        ChatIconButton {
            id: menuButton
            objectName: "chatMenuButton"
            // "more_vert"
            glyph: "\ue5d4"
            tip: "More"
            onClicked: {
                // Built on first use: most starts never open it.
                menuLoader.active = true
                menuLoader.item.open()
            }

            Loader {
                id: menuLoader

                objectName: "chatMenuLoader"
                active: false
                sourceComponent: Component {
                    AppMenu {
                        objectName: "chatMenu"
                        y: menuButton.height
                        x: menuButton.width - width

                        MenuItem {
                            objectName: "systemPromptItem"
                            text: "System prompt…"
                            onTriggered: header.systemPromptRequested()
                        }
                        MenuItem {
                            objectName: "modelSettingsItem"
                            text: "Model settings…"
                            onTriggered: header.modelSettingsRequested()
                        }
                        MenuSeparator {}
                        MenuItem {
                            objectName: "copyMarkdownItem"
                            text: "Copy chat as Markdown"
                            onTriggered: header.copyMarkdownRequested()
                        }
                        MenuItem {
                            objectName: "exportMarkdownItem"
                            text: "Export as Markdown…"
                            onTriggered: header.exportRequested("md")
                        }
                        MenuItem {
                            objectName: "exportJsonItem"
                            text: "Export as JSON…"
                            onTriggered: header.exportRequested("json")
                        }
                        MenuItem {
                            objectName: "exportBranchesItem"
                            text: "Export all branches as JSON…"
                            onTriggered: header.exportRequested("json-branches")
                        }
                        MenuSeparator {}
                        MenuItem {
                            objectName: "renameItem"
                            text: "Rename"
                            onTriggered: header.renameRequested()
                        }
                        MenuItem {
                            objectName: "deleteItem"
                            text: "Delete chat"
                            onTriggered: header.deleteRequested()
                        }
                    }
                }
            }
        }
    }
}
