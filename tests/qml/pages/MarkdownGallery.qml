import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// A long Markdown answer on the app's page background, for screenshots of the Markdown view.
ApplicationWindow {
    id: window

    property string fixture
    property int framesBeforeCapture: 8

    width: 1000
    height: Math.max(720, content.implicitHeight + 64)
    visible: true
    color: AppTheme.pageBackground
    title: "markdown gallery"

    Material.theme: Material.Dark
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground

    Column {
        id: content

        x: 48
        y: 32
        width: 760
        spacing: AppTheme.spacingS

        Row {
            spacing: AppTheme.spacingL

            Rectangle {
                width: 36
                height: 36
                radius: 18
                color: AppTheme.assistantAvatar

                MaterialIcon {
                    anchors.centerIn: parent
                    name: "\ue8b8"
                    color: "white"
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Orvanto"
                font: AppTheme.labelLarge
                color: AppTheme.onSurface
            }
        }

        MarkdownView {
            id: markdown

            objectName: "markdown"
            x: 52
            width: parent.width - 52
            text: window.fixture
        }
    }
}
