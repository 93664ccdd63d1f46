import QtQuick
import QtQuick.Controls
import Orvanto

// A menu on a raised surface with an outline, drawn here: the style's menu background goes through
// a shadow effect that costs an offscreen layer and that the raster renderer (machines without a
// graphics processor) cannot draw at all.
Menu {
    id: menu

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: AppTheme.radiusXs
        color: AppTheme.surfaceContainerHigh
        border.width: 1
        border.color: AppTheme.outlineVariant
    }
}
