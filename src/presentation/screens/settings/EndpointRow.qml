import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// One custom endpoint: its name and address, whether it sends a key, and the outcome of its last
// connection test.
Rectangle {
    id: row

    required property var controller
    // {providerId, name, baseUrl, needsKey}
    property var endpoint: ({})

    readonly property bool tested: controller !== null && controller.endpointTestTarget === endpoint.providerId
    readonly property bool testing: tested && controller.endpointTestRunning
    readonly property bool testOk: tested && controller.endpointTestOk
    readonly property string testMessage: tested ? controller.endpointTestMessage : ""

    signal editRequested

    function test() {
        row.controller.testEndpoint(row.endpoint.providerId, row.endpoint.baseUrl,
                                    row.endpoint.needsKey ? row.controller.apiKey(row.endpoint.providerId) : "")
    }

    objectName: "endpointRow-" + endpoint.providerId
    implicitHeight: content.implicitHeight + 2 * AppTheme.spacingM
    radius: AppTheme.radiusS
    color: AppTheme.surfaceContainerHigh

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingS
        spacing: AppTheme.spacingXs

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                RowLayout {
                    spacing: AppTheme.spacingS
                    Text {
                        objectName: "endpointName"
                        text: row.endpoint.name
                        font: AppTheme.titleSmall
                        color: AppTheme.onSurface
                        elide: Text.ElideRight
                        Layout.maximumWidth: 260
                    }
                    Rectangle {
                        implicitWidth: keyText.implicitWidth + 2 * AppTheme.spacingS
                        implicitHeight: keyText.implicitHeight + AppTheme.spacingXxs * 2
                        radius: AppTheme.radiusXs
                        color: row.endpoint.needsKey
                               ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                               : AppTheme.surfaceContainerHighest
                        Text {
                            id: keyText
                            objectName: "keyBadge"
                            anchors.centerIn: parent
                            text: row.endpoint.needsKey ? "Key" : "No key"
                            font: AppTheme.labelSmall
                            color: row.endpoint.needsKey ? AppTheme.accent : AppTheme.onSurfaceVariant
                        }
                    }
                }
                Text {
                    objectName: "endpointUrl"
                    Layout.fillWidth: true
                    text: row.endpoint.baseUrl + "  ·  " + row.endpoint.providerId
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    elide: Text.ElideMiddle
                }
            }
            Button {
                objectName: "testButton"
                text: row.testing ? "Testing…" : "Test connection"
                enabled: !row.testing
                flat: true
                FocusRing {}
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                font.capitalization: Font.MixedCase
                onClicked: row.test()
            }
            ChatIconButton {
                objectName: "editEndpointButton"
                glyph: "\ue3c9" // edit
                tip: "Edit"
                onClicked: row.editRequested()
            }
            ChatIconButton {
                objectName: "removeEndpointButton"
                glyph: "\ue92e" // delete_outline
                glyphColor: "#EF5350"
                tip: "Remove endpoint"
                onClicked: row.controller.removeEndpoint(row.endpoint.providerId)
            }
        }

        RowLayout {
            visible: row.tested && !row.testing && row.testMessage !== ""
            Layout.fillWidth: true
            spacing: AppTheme.spacingXs
            Text {
                text: row.testOk ? "\ue86c" : "\ue000" // check_circle, error
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 16
                color: row.testOk ? "#81C784" : AppTheme.error
            }
            Text {
                objectName: "testResult"
                Layout.fillWidth: true
                text: row.testMessage
                font: AppTheme.bodySmall
                color: row.testOk ? "#81C784" : AppTheme.error
                wrapMode: Text.Wrap
            }
        }
    }
}
