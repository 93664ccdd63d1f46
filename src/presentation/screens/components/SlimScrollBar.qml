import QtQuick
import QtQuick.Controls
import Orvanto

// A thin horizontal scroll bar shown only when the content is wider than its view.
ScrollBar {
    id: bar

    // Drags reach it through a Markdown view's selection layer.
    readonly property bool selectionLayerPassThrough: true

    orientation: Qt.Horizontal
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    visible: size < 1.0
    height: 10
    padding: 2

    contentItem: Rectangle {
        implicitHeight: 6
        radius: 3
        color: bar.pressed ? AppTheme.onSurfaceVariant : AppTheme.outline
        opacity: bar.pressed || bar.hovered ? 0.9 : 0.5
    }
    background: Item {}
}
