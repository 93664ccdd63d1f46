import QtQuick
import QtQuick.Controls
import Orvanto

// A combo box on a tonal surface, its list on a raised surface with an outline. Both are drawn here:
// the style's own go through a shadow effect that costs an offscreen layer each and that the
// raster renderer (machines without a graphics processor) cannot draw at all.
ComboBox {
    id: control

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: AppTheme.radiusXs
        color: AppTheme.surfaceContainerHighest
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? AppTheme.primary : AppTheme.outlineVariant
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.onSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
    popup.background: Rectangle {
        radius: AppTheme.radiusXs
        color: AppTheme.surfaceContainerHigh
        border.width: 1
        border.color: AppTheme.outlineVariant
    }
}
