import QtQuick
import QtQuick.Layouts
import Orvanto

// The strip above every page while the data folder can only be read: the chats are there to read,
// and nothing typed or changed can be stored.
Rectangle {
    id: banner

    visible: DataFolderStatus.readOnly
    implicitHeight: visible ? row.implicitHeight + 2 * AppTheme.spacingM : 0
    color: Qt.rgba(0.96, 0.49, 0.0, 0.9)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingXl
        anchors.rightMargin: AppTheme.spacingXl
        spacing: AppTheme.spacingS

        Text {
            // "warning"
            text: "\ue002"
            font.family: AppTheme.iconFontFamily
            font.pixelSize: 18
            color: "white"
        }
        Text {
            objectName: "readOnlyBannerText"
            Layout.fillWidth: true
            text: "Read-only: the data folder " + DataFolderStatus.folder
                  + " cannot be written. Your chats can be read; nothing new can be saved."
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.bold: true
            elide: Text.ElideMiddle
        }
    }
}
