import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The open chat's model settings. Only the settings its model takes are offered; a value no
// service takes is named and nothing is stored.
ChatDialogFrame {
    id: dialog

    property string model: ""
    property var support: ({})
    property string problem: ""

    // Hands the settings on; returns why they were refused, "" when stored.
    property var apply: parameters => ""

    function openWith(values) {
        problem = ""
        form.load(values)
        open()
    }
    function save() {
        problem = apply(form.parameters)
        if (problem === "")
            close()
    }

    objectName: "modelSettingsDialog"
    title: "Model Settings"
    width: 440

    contentItem: ColumnLayout {
        spacing: AppTheme.spacingL

        Text {
            Layout.fillWidth: true
            text: "For " + dialog.model + ". An empty field leaves the service's default."
            wrapMode: Text.Wrap
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
        }
        ModelParametersForm {
            id: form
            Layout.fillWidth: true
            support: dialog.support
        }
        Text {
            objectName: "modelSettingsProblem"
            visible: dialog.problem !== ""
            Layout.fillWidth: true
            text: dialog.problem
            wrapMode: Text.Wrap
            font: AppTheme.bodySmall
            color: AppTheme.error
        }
    }

    footer: DialogFooter {
        ChatDialogButton {
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        ChatDialogButton {
            objectName: "saveButton"
            text: "Save"
            highlighted: true
            onClicked: dialog.save()
        }
    }
}
