import QtQuick
import Orvanto

// A glyph of the bundled Material icon font, by ligature name ("content_copy") or code point.
Text {
    property string name
    property int size: 20

    text: name
    color: AppTheme.onSurfaceVariant
    font.family: AppTheme.iconFontFamily
    font.pixelSize: size
    renderType: Text.QtRendering
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
