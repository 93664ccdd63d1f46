import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A quiet line saying that a model's costs are not counted from a price, such as
// "gpt-4.5 · no price: its costs are not counted until you set one in Settings", with a way to set
// one. Hidden when there is no note.
RowLayout {
    id: priceNote

    property string model: ""
    property string note: ""

    signal setPriceRequested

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
    Button {
        id: setPrice
        objectName: "setPriceButton"
        Layout.alignment: Qt.AlignVCenter
        flat: true
        text: "Set a price"
        implicitHeight: 36
        topInset: 0
        bottomInset: 0
        contentItem: Text {
            text: setPrice.text
            font: AppTheme.labelLarge
            color: AppTheme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: priceNote.setPriceRequested()
    }
}
