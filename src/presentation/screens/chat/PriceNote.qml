import QtQuick
import QtQuick.Layouts
import Orvanto

// A quiet line saying that a model's costs are not priced from its own price list, such as
// "gpt-4.5 · price unknown: costs are estimated at gpt-4o-mini rates". Hidden when there is no note.
RowLayout {
    id: priceNote

    property string model: ""
    property string note: ""

    visible: note !== ""
    spacing: AppTheme.spacingXs

    Text {
        Layout.alignment: Qt.AlignVCenter
        text: "\ue88f" // info_outline
        font.family: AppTheme.iconFontFamily
        font.pixelSize: 16
        color: AppTheme.onSurfaceVariant
    }
    Text {
        objectName: "priceNoteText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: (priceNote.model !== "" ? priceNote.model + " · " : "") + priceNote.note
        font: AppTheme.bodySmall
        color: AppTheme.onSurfaceVariant
        wrapMode: Text.Wrap
    }
}
