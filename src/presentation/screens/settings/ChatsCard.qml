import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// How new chats are named.
SettingsCard {
    id: card

    property var controller

    objectName: "chatsCard"

    RowLayout {
        width: parent.width
        spacing: AppTheme.spacingM
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingXxs
            Text {
                text: "Name Chats Automatically"
                font: AppTheme.bodyLarge
                color: AppTheme.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: "A new chat takes its title from the start of its first question. A title you give it always stays."
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        AppSwitch {
            id: autoTitleSwitch
            objectName: "autoTitleSwitch"
            checked: card.controller ? card.controller.autoTitle : true
            Accessible.name: "Name Chats Automatically"
            FocusRing {
                around: autoTitleSwitch.indicator
                radius: height / 2
            }
            onToggled: {
                const wanted = checked
                // The switch follows the controller: it shows the new value with its next state.
                checked = Qt.binding(() => card.controller ? card.controller.autoTitle : true)
                if (card.controller)
                    card.controller.autoTitle = wanted
            }
        }
    }
}
