import QtQuick
import QtQuick.Layouts
import Orvanto

// Shown in place of the answer until its first fragment arrives.
RowLayout {
    id: waiting
    spacing: AppTheme.spacingS

    // Painted into a texture of its own: a Canvas this small would be packed into Qt Quick's
    // shared atlas for small images, which is allocated whole (8 MB for a 1280x800 window) on
    // first use and kept for good.
    ProgressArc {
        id: spinner
        objectName: "thinkingSpinner"
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignVCenter
        color: AppTheme.primary
        strokeWidth: 2
        roundCaps: true
        startAngle: 0
        sweepAngle: 270
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: waiting.visible
        }
    }
    Text {
        text: "Thinking..."
        font: AppTheme.bodySmall
        color: AppTheme.onSurfaceVariant
        Component.onCompleted: font.italic = true
    }
}
