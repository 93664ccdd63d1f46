import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// A chat's model settings as fields: only those the model takes are shown. An empty field leaves
// the service's default. `parameters` reads them back as ChatController takes them.
GridLayout {
    id: form

    // What the model takes, as ChatController.parameterSupport gives it.
    property var support: ({ temperature: true, topP: true, maxOutputTokens: true, efforts: [] })
    readonly property var efforts: support && support.efforts ? Array.from(support.efforts) : []
    readonly property var parameters: ({
        temperature: support.temperature ? temperatureField.text.trim() : "",
        topP: support.topP ? topPField.text.trim() : "",
        maxOutputTokens: support.maxOutputTokens ? maxTokensField.text.trim() : "",
        reasoningEffort: efforts.length > 0 && effortField.currentIndex > 0
                         ? efforts[effortField.currentIndex - 1] : ""
    })

    // Fills the fields from a map of ChatController.currentParameters' form.
    function load(values) {
        const v = values || {}
        temperatureField.text = v.temperature !== undefined ? String(v.temperature) : ""
        topPField.text = v.topP !== undefined ? String(v.topP) : ""
        maxTokensField.text = v.maxOutputTokens !== undefined ? String(v.maxOutputTokens) : ""
        const at = efforts.indexOf(v.reasoningEffort || "")
        effortField.currentIndex = at >= 0 ? at + 1 : 0
    }

    columns: 2
    columnSpacing: AppTheme.spacingL
    rowSpacing: AppTheme.spacingS

    component FieldLabel: Text {
        font: AppTheme.labelMedium
        color: AppTheme.onSurfaceVariant
        Layout.alignment: Qt.AlignVCenter
    }
    component NumberField: TextField {
        Layout.fillWidth: true
        selectByMouse: true
        placeholderText: "Default"
        font: AppTheme.bodyMedium
        inputMethodHints: Qt.ImhFormattedNumbersOnly
    }

    FieldLabel {
        visible: form.support.temperature
        text: "Temperature"
    }
    NumberField {
        id: temperatureField
        objectName: "temperatureField"
        visible: form.support.temperature
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "0 to 2: lower is more focused, higher more varied"
    }
    FieldLabel {
        visible: form.support.topP
        text: "Top-p"
    }
    NumberField {
        id: topPField
        objectName: "topPField"
        visible: form.support.topP
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "0 to 1: the share of likely words the model picks from"
    }
    FieldLabel {
        visible: form.support.maxOutputTokens
        text: "Maximum output tokens"
    }
    NumberField {
        id: maxTokensField
        objectName: "maxTokensField"
        visible: form.support.maxOutputTokens
        inputMethodHints: Qt.ImhDigitsOnly
    }
    FieldLabel {
        visible: form.efforts.length > 0
        text: "Reasoning effort"
    }
    AppComboBox {
        id: effortField
        objectName: "effortField"
        visible: form.efforts.length > 0
        Layout.fillWidth: true
        model: ["Default"].concat(form.efforts.map(e => e.charAt(0).toUpperCase() + e.slice(1)))
    }
}
