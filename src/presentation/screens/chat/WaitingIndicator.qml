import QtQuick
import QtQuick.Layouts
import Orvanto

// Shown in place of the answer until its first fragment arrives.
RowLayout {
    id: waiting
    spacing: AppTheme.spacingS

    Canvas {
        id: spinner
        objectName: "thinkingSpinner"
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignVCenter
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            ctx.strokeStyle = AppTheme.primary
            ctx.beginPath()
            ctx.arc(6, 6, 5, 0, Math.PI * 1.5)
            ctx.stroke()
        }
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
