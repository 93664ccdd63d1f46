import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Shown above the API keys when the desktop offers no Secret Service: which package gives one and
// how to start it. The commands can be selected and copied.
Rectangle {
    id: card

    signal recheckRequested

    objectName: "keyringHelp"
    implicitHeight: column.implicitHeight + 2 * AppTheme.spacingL
    radius: AppTheme.radiusM
    color: Qt.rgba(AppTheme.errorContainer.r, AppTheme.errorContainer.g, AppTheme.errorContainer.b,
                   0.35)
    border.width: 1
    border.color: AppTheme.errorContainer

    component Command: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        font: AppTheme.code
        color: AppTheme.onSurface
        selectionColor: AppTheme.primaryContainer
        selectedTextColor: AppTheme.onPrimaryContainer
        leftPadding: AppTheme.spacingM
        topPadding: AppTheme.spacingS
        bottomPadding: AppTheme.spacingS
        Rectangle {
            anchors.fill: parent
            z: -1
            radius: AppTheme.radiusS
            color: AppTheme.surfaceContainerLowest
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.spacingL
        spacing: AppTheme.spacingM

        RowLayout {
            spacing: AppTheme.spacingM
            MaterialIcon {
                name: "\ue002" // warning
                size: 22
                color: AppTheme.error
            }
            Text {
                Layout.fillWidth: true
                text: "No system keyring is running"
                font: AppTheme.titleMedium
                color: AppTheme.onSurface
            }
        }
        Text {
            objectName: "keyringHelpText"
            Layout.fillWidth: true
            text: "API keys are kept in the system keyring through the Secret Service, and no "
                  + "provider of it is available, so keys cannot be saved. Install GNOME Keyring, "
                  + "then log out and in again, or start it now from a terminal:"
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Command {
            objectName: "keyringInstallCommand"
            text: "sudo apt install gnome-keyring"
        }
        Command {
            objectName: "keyringStartCommand"
            text: "gnome-keyring-daemon --start --components=secrets"
        }
        Text {
            Layout.fillWidth: true
            text: "On KDE Plasma, KWallet with its Secret Service switched on works as well."
            font: AppTheme.bodySmall
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "keyringRecheckButton"
            Layout.alignment: Qt.AlignRight
            flat: true
            FocusRing {}
            text: "Check again"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            font.capitalization: Font.MixedCase
            onClicked: card.recheckRequested()
        }
    }
}
