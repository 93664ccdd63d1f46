import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Enter, save, reveal and remove the API key of one provider. The card keeps only the text being
// edited and whether it is hidden; saving and removing go to the settings controller.
SettingsCard {
    id: card

    required property var controller
    property string providerName
    property string providerId
    // The stored key, "" when there is none.
    property string currentKey
    property string glyph
    // The address the service is reached at, "" for its own.
    property string currentBaseUrl
    property alias baseUrlText: baseUrlField.text

    readonly property bool configured: currentKey !== ""
    property bool obscured: true
    property alias keyText: keyField.text
    // Set while a removal is on its way, so a failed one can put the key back.
    property bool removalPending: false

    function save() {
        if (baseUrlField.text.trim() !== card.currentBaseUrl)
            card.controller.updateServiceAddress(card.providerId, baseUrlField.text.trim())
        if (keyField.text.length === 0)
            return
        card.controller.saveApiKey(card.providerId, keyField.text)
    }
    // Asks first: a removed key is gone from the key store, and only the person has a copy.
    function askToRemove() {
        removeLoader.active = true
        removeLoader.item.open()
    }
    function remove() {
        removalPending = true
        card.controller.deleteApiKey(card.providerId)
        keyField.clear()
    }
    // The key store refused the last change: a removed key is still stored, so show it again.
    function storageFailed() {
        if (!removalPending)
            return
        removalPending = false
        if (keyField.text === "")
            keyField.text = card.currentKey
    }

    property string previousKey
    Component.onCompleted: {
        keyField.text = currentKey
        previousKey = currentKey
        baseUrlField.text = currentBaseUrl
    }
    onCurrentBaseUrlChanged: baseUrlField.text = currentBaseUrl
    // A new stored key replaces the field only when the user has not typed that very text.
    onCurrentKeyChanged: {
        if (currentKey !== previousKey && currentKey !== keyField.text)
            keyField.text = currentKey
        previousKey = currentKey
    }

    objectName: "providerCard-" + providerId
    implicitWidth: 480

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
                color: card.configured ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                                       : AppTheme.surfaceContainerHighest
                Text {
                    objectName: "providerIcon"
                    anchors.centerIn: parent
                    text: card.glyph
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 22
                    color: card.configured ? AppTheme.accent : AppTheme.outline
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.providerName
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppTheme.onSurface
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "configuredBadge"
                visible: card.configured
                implicitWidth: badgeText.implicitWidth + 2 * AppTheme.spacingS
                implicitHeight: badgeText.implicitHeight + AppTheme.spacingXs
                radius: AppTheme.radiusXs
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                border.width: 1
                border.color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.5)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "Configured"
                    font: AppTheme.labelSmall
                    color: AppTheme.accent
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS

            TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                placeholderText: "Enter API Key"
                echoMode: card.obscured ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                selectByMouse: true
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                font: AppTheme.bodyMedium
                rightPadding: visibilityButton.width + AppTheme.spacingS
                Accessible.name: card.providerName + " API key"
                onAccepted: card.save()

                ChatIconButton {
                    id: visibilityButton
                    objectName: "visibilityToggle"
                    anchors.right: parent.right
                    anchors.rightMargin: AppTheme.spacingXs
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 36
                    glyph: card.obscured ? "\ue8f4" : "\ue8f5" // visibility, visibility_off
                    tip: card.obscured ? "Show key" : "Hide key"
                    onClicked: card.obscured = !card.obscured
                }
            }
            SettingsFilledButton {
                objectName: "saveButton"
                text: "Save"
                onClicked: card.save()
            }
            ChatIconButton {
                objectName: "removeButton"
                visible: card.configured
                glyph: "\ue92e" // delete_outline
                glyphColor: "#EF5350"
                tip: "Remove Key"
                onClicked: card.askToRemove()
            }
        }
        TextField {
            id: baseUrlField
            objectName: "baseUrlField"
            Layout.fillWidth: true
            placeholderText: "Base URL (optional, for a proxy; empty uses the service's own)"
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            font: AppTheme.bodySmall
            Accessible.name: card.providerName + " base URL"
            onAccepted: card.save()
        }
        // Only the Claude service bills cache writes and reads apart and needs breakpoints set.
        RowLayout {
            Layout.fillWidth: true
            visible: card.providerId === "anthropic"
            spacing: AppTheme.spacingM
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Automatic Prompt Caching"
                    font: AppTheme.bodyLarge
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "Each turn reads the earlier ones from the service's cache at a tenth of the input price"
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                id: cachingSwitch
                objectName: "cachingSwitch"
                checked: card.controller ? card.controller.promptCaching !== false : true
                Accessible.name: "Automatic Prompt Caching"
                onToggled: {
                    const wanted = checked
                    // The switch follows the controller: it shows the new value with its next state.
                    checked = Qt.binding(() => card.controller ? card.controller.promptCaching !== false : true)
                    card.controller.setPromptCaching(wanted)
                }
            }
        }
    }

    Loader {
        id: removeLoader
        active: false
        sourceComponent: Component {
            ChatDialogFrame {
                id: removeDialog
                objectName: "removeKeyDialog"
                title: "Remove the " + card.providerName + " key?"
                // A stray Enter keeps the key.
                onOpened: keepButton.forceActiveFocus()

                contentItem: Text {
                    objectName: "removeKeyText"
                    text: "It is deleted from this computer's key store. Chats with "
                          + card.providerName + " need a key again before they can go on."
                    wrapMode: Text.Wrap
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurfaceVariant
                }
                footer: DialogFooter {
                    ChatDialogButton {
                        id: keepButton
                        objectName: "keepKeyButton"
                        text: "Cancel"
                        flat: true
                        onClicked: removeDialog.close()
                    }
                    ChatDialogButton {
                        objectName: "confirmRemoveButton"
                        text: "Remove"
                        destructive: true
                        onClicked: {
                            removeDialog.close()
                            card.remove()
                        }
                    }
                }
            }
        }
    }
}
