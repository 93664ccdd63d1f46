import QtQuick
import Orvanto

// A dimmed, letter-spaced section title in capitals.
Text {
    property string title

    text: title.toUpperCase()
    font.family: AppTheme.fontFamily
    font.pixelSize: 12
    font.weight: Font.Bold
    font.letterSpacing: 1.2
    color: AppTheme.onSurfaceVariant
    opacity: 0.8
    topPadding: AppTheme.spacingXl
    bottomPadding: AppTheme.spacingS
    leftPadding: AppTheme.spacingXs
}
