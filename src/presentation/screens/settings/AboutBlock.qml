import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// Logo, tagline, the two outbound links and the version line.
ColumnLayout {
    id: about

    function openLink(address) {
        if (AboutLinks.canOpen(address))
            Qt.openUrlExternally(address)
    }

    objectName: "aboutBlock"
    spacing: AppTheme.spacingS

    StandaloneImage {
        objectName: "aboutLogo"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: AppTheme.spacingL
        source: "qrc:/assets/svg/orvanto.svg"
        sourceSize.height: 32
        height: 32
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Open Source Custom Desktop Agent"
        font: AppTheme.bodyMedium
        color: AppTheme.onSurfaceVariant
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: AppTheme.spacingS
        Repeater {
            model: [
                { label: "GitHub", glyph: "\ue86f", address: AboutLinks.githubUrl },   // code
                { label: "Website", glyph: "\ue894", address: AboutLinks.websiteUrl }  // language
            ]
            delegate: Button {
                id: link
                required property var modelData
                objectName: "link-" + modelData.label
                flat: true
                FocusRing {}
                text: modelData.label
                Accessible.name: modelData.label
                ToolTip.visible: hovered
                ToolTip.text: modelData.address
                ToolTip.delay: 600
                contentItem: Row {
                    spacing: AppTheme.spacingS
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: link.modelData.glyph
                        font.family: AppTheme.iconFontFamily
                        font.pixelSize: 18
                        color: AppTheme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: link.text
                        font: AppTheme.labelLarge
                        color: AppTheme.primary
                    }
                }
                onClicked: about.openLink(modelData.address)
            }
        }
    }
    Text {
        objectName: "aboutFooter"
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: AppTheme.spacingXl
        text: "v1.0.0 • Built with Qt"
        font: AppTheme.labelSmall
        color: AppTheme.outline
    }
}
