import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// The common frame of the chat screen's dialogs: modal, centred, a Material 3 surface with large
// corners; a click outside or Escape closes it without doing anything.
Dialog {
    id: frame

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: AppTheme.spacingXl
    topPadding: AppTheme.spacingL
    width: 400

    Material.background: AppTheme.surfaceContainerHigh

    background: Rectangle {
        color: AppTheme.surfaceContainerHigh
        radius: AppTheme.radiusXl
    }

    header: Text {
        text: frame.title
        leftPadding: AppTheme.spacingXl
        rightPadding: AppTheme.spacingXl
        topPadding: AppTheme.spacingXl
        font: AppTheme.headlineSmall
        color: AppTheme.onSurface
        elide: Text.ElideRight
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }
}
