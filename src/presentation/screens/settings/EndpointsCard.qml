import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The user's own servers that speak the OpenAI chat API: one row each, with a connection test,
// edit and remove, and the way to add another. Adding and editing happen in a dialog of the page.
SettingsCard {
    id: card

    required property var controller

    signal addRequested
    signal editRequested(var endpoint)

    objectName: "endpointsCard"

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacingM

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                Text {
                    anchors.centerIn: parent
                    text: "\ue875" // dns
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 22
                    color: AppTheme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Custom Endpoints"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "Servers that speak the OpenAI chat API: models on this computer or a gateway."
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            SettingsFilledButton {
                objectName: "addEndpointButton"
                text: "Add"
                onClicked: card.addRequested()
            }
        }

        Text {
            objectName: "noEndpointsText"
            visible: endpointRows.count === 0
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacingXs
            text: "No endpoints yet. Add one with its base URL, for example http://localhost:11434."
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        Repeater {
            id: endpointRows
            model: card.controller ? card.controller.endpoints : []
            delegate: EndpointRow {
                required property var modelData
                Layout.fillWidth: true
                controller: card.controller
                endpoint: modelData
                onEditRequested: card.editRequested(modelData)
            }
        }

        // Model servers already running on this computer, found on their usual ports.
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacingXs
            implicitHeight: 1
            color: AppTheme.outlineVariant
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            Text {
                objectName: "localSearchText"
                Layout.fillWidth: true
                text: !card.controller ? ""
                      : card.controller.lookingForLocalServers ? "Looking for model servers on this computer…"
                      : card.controller.localSearchDone && card.controller.localServers.length === 0
                        ? "No model server answered on this computer's usual ports."
                        : "Ollama, LM Studio, llama.cpp and vLLM on this computer can be added in one click."
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "lookForLocalButton"
                text: "Look for local models"
                flat: true
                enabled: card.controller ? !card.controller.lookingForLocalServers : false
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                font.capitalization: Font.MixedCase
                onClicked: card.controller.lookForLocalServers()
            }
        }
        Repeater {
            model: card.controller ? card.controller.localServers : []
            delegate: RowLayout {
                id: found
                required property var modelData
                objectName: "localServer-" + modelData.name
                Layout.fillWidth: true
                spacing: AppTheme.spacingM
                Text {
                    text: "\ue30a" // computer
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 20
                    color: AppTheme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        text: found.modelData.name
                        font: AppTheme.bodyLarge
                        color: AppTheme.onSurface
                    }
                    Text {
                        Layout.fillWidth: true
                        text: found.modelData.baseUrl + " · "
                              + (found.modelData.modelCount === 1 ? "1 model"
                                                                  : found.modelData.modelCount + " models")
                              + " · free"
                        font: AppTheme.bodySmall
                        color: AppTheme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                SettingsFilledButton {
                    objectName: "addLocalServerButton"
                    text: "Add"
                    onClicked: card.controller.addEndpoint(found.modelData.name, found.modelData.baseUrl, "")
                }
            }
        }
    }
}
