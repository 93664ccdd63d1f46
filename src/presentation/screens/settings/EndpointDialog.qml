import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// Adds an endpoint or edits one: a name, a base URL and an optional key, with a connection test
// of what is typed. It stays open until the controller has stored the endpoint, and shows why
// when it refuses one.
ChatDialogFrame {
    id: dialog

    required property var controller
    // The provider id of the endpoint being edited; "" to add one.
    property string editing: ""
    property alias nameText: nameField.text
    property alias urlText: urlField.text
    property alias keyText: keyField.text
    property string refusal: ""
    property bool saving: false

    readonly property string testTarget: "endpoint-dialog"
    readonly property bool tested: controller !== null && controller.endpointTestTarget === testTarget
    readonly property bool testing: tested && controller.endpointTestRunning

    function openToAdd() {
        editing = ""
        nameField.text = ""
        urlField.text = ""
        keyField.text = ""
        refusal = ""
        saving = false
        open()
    }
    function openToEdit(endpoint) {
        editing = endpoint.providerId
        nameField.text = endpoint.name
        urlField.text = endpoint.baseUrl
        keyField.text = endpoint.needsKey ? controller.apiKey(endpoint.providerId) : ""
        refusal = ""
        saving = false
        open()
    }
    function save() {
        refusal = ""
        saving = true
        if (editing === "")
            controller.addEndpoint(nameField.text, urlField.text, keyField.text)
        else
            controller.updateEndpoint(editing, nameField.text, urlField.text, keyField.text)
    }
    function test() {
        controller.testEndpoint(testTarget, urlField.text, keyField.text)
    }
    // Called for every new settings state while open.
    function onNewState() {
        if (!saving)
            return
        if (controller.endpointError !== "") {
            refusal = controller.endpointError
            saving = false
        } else if (controller.savedEndpointId !== "") {
            saving = false
            close()
        }
    }

    objectName: "endpointDialog"
    title: editing === "" ? "Add Endpoint" : "Edit Endpoint"
    width: 460

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingM

        Text {
            text: "Name"
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: nameField
            objectName: "endpointNameField"
            Layout.fillWidth: true
            placeholderText: "My local models"
            selectByMouse: true
            font: AppTheme.bodyMedium
        }
        Text {
            text: "Base URL"
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: urlField
            objectName: "endpointUrlField"
            Layout.fillWidth: true
            placeholderText: "http://localhost:11434"
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            font: AppTheme.bodyMedium
        }
        Text {
            text: "API key (optional)"
            font: AppTheme.labelMedium
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: keyField
            objectName: "endpointKeyField"
            Layout.fillWidth: true
            placeholderText: "Leave empty for a server that takes none"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            selectByMouse: true
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            font: AppTheme.bodyMedium
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS
            Button {
                objectName: "dialogTestButton"
                text: dialog.testing ? "Testing…" : "Test connection"
                enabled: !dialog.testing && urlField.text.trim() !== ""
                flat: true
                FocusRing {}
                font.capitalization: Font.MixedCase
                onClicked: dialog.test()
            }
            Text {
                objectName: "dialogTestResult"
                Layout.fillWidth: true
                visible: dialog.tested && !dialog.testing
                text: dialog.tested ? dialog.controller.endpointTestMessage : ""
                font: AppTheme.bodySmall
                color: dialog.tested && dialog.controller.endpointTestOk ? "#81C784" : AppTheme.error
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "endpointRefusal"
            visible: dialog.refusal !== ""
            Layout.fillWidth: true
            text: dialog.refusal
            font: AppTheme.bodySmall
            color: AppTheme.error
            wrapMode: Text.Wrap
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            objectName: "endpointCancelButton"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        SettingsFilledButton {
            objectName: "endpointSaveButton"
            text: "Save"
            enabled: !dialog.saving && nameField.text.trim() !== "" && urlField.text.trim() !== ""
            onClicked: dialog.save()
        }
    }
}
