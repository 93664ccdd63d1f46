import QtQuick
import QtQuick.Layouts
import Orvanto

// "‹ 2/3 ›": which of a message's alternatives is shown (an edited question, an answer asked for
// again), with a step to the one before and after. The steps stop at the ends.
RowLayout {
    id: switcher

    property int position: 1
    property int count: 1

    signal stepRequested(int step)

    spacing: 0
    Accessible.name: "Version " + position + " of " + count

    ChatIconButton {
        objectName: "previousAlternativeButton"
        diameter: 24
        glyphSize: 18
        // "chevron_left"
        glyph: "\ue5cb"
        tip: "Previous version"
        enabled: switcher.enabled && switcher.position > 1
        onClicked: switcher.stepRequested(-1)
    }
    Text {
        objectName: "alternativeLabel"
        text: switcher.position + "/" + switcher.count
        font: AppTheme.labelMedium
        color: AppTheme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        Layout.minimumWidth: 28
    }
    ChatIconButton {
        objectName: "nextAlternativeButton"
        diameter: 24
        glyphSize: 18
        // "chevron_right"
        glyph: "\ue5cc"
        tip: "Next version"
        enabled: switcher.enabled && switcher.position < switcher.count
        onClicked: switcher.stepRequested(1)
    }
}
