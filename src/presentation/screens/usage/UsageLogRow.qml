import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// One message of the detailed log: the start of its text without Markdown marks, the chat it
// belongs to, where it came from and when, its tokens and its cost with how that is known.
Item {
    id: row

    property string content
    property string chatTitle
    property string providerName
    property string modelName
    property var timestamp
    property double cost
    property double tokens
    property double cachedTokens
    property bool fromUser
    // "billed", "estimated", "unpriced", "removed" or "".
    property string costKind
    property bool showDivider: true
    // Whether a click opens the message in its chat (not for removed messages).
    property bool openable: false

    signal opened

    readonly property string tokenText: {
        if (costKind === "removed")
            return DisplayFormat.count(tokens) + " tokens"
        const side = fromUser ? " in" : " out"
        let text = (costKind === "estimated" ? "≈ " : "") + DisplayFormat.count(tokens) + " tokens" + side
        if (fromUser && cachedTokens > 0)
            text += ", " + DisplayFormat.count(cachedTokens) + " cached"
        return text
    }
    readonly property string costText: costKind === "unpriced"
                                       ? "no price"
                                       : (costKind === "estimated" ? "≈ $" : "$") + DisplayFormat.fixed(cost, 6)

    implicitHeight: 68

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surfaceContainer
        Rectangle {
            anchors.fill: parent
            color: tap.pressed ? AppTheme.pressed : rowHover.hovered && row.openable ? AppTheme.hover : "transparent"
        }
    }
    HoverHandler {
        id: rowHover
        enabled: row.openable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        enabled: row.openable
        onTapped: row.opened()
    }
    Accessible.role: row.openable ? Accessible.Button : Accessible.StaticText
    Accessible.name: row.content
    Accessible.onPressAction: if (row.openable) row.opened()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingL
        spacing: AppTheme.spacingL

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "logTitle"
                Layout.fillWidth: true
                text: row.content
                textFormat: Text.PlainText
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                font: AppTheme.bodyMedium
                color: AppTheme.onSurface
            }
            Text {
                objectName: "logSubtitle"
                Layout.fillWidth: true
                text: (row.chatTitle !== "" ? row.chatTitle + " · " : "")
                      + row.providerName + " · " + row.modelName + " · " + DisplayFormat.logTimestamp(row.timestamp)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.alignment: Qt.AlignVCenter
            Text {
                objectName: "logCost"
                Layout.alignment: Qt.AlignRight
                text: row.costText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: row.costKind === "unpriced" ? AppTheme.onSurfaceVariant : AppTheme.onSurface

                HoverHandler {
                    id: costHover
                }
                ToolTip.visible: costHover.hovered && ToolTip.text !== ""
                ToolTip.delay: 400
                ToolTip.text: row.costKind === "estimated"
                              ? "An estimate: the service reported no usage, or cached tokens were counted at the input price"
                              : row.costKind === "unpriced"
                                ? "This model has no price, so its cost is in no total. Set one in Settings under Model prices"
                                : row.costKind === "removed"
                                  ? "What removed messages cost, as it was counted while they were stored"
                                  : row.costKind === "billed" ? "As billed by the service" : ""
            }
            Text {
                objectName: "logTokens"
                Layout.alignment: Qt.AlignRight
                text: row.tokenText
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    Rectangle {
        visible: row.showDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: AppTheme.spacingL
        anchors.rightMargin: AppTheme.spacingL
        anchors.bottom: parent.bottom
        height: 1
        color: AppTheme.outlineVariant
    }
}
