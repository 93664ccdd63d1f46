import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The monthly budget: a limit applied with "Update" and the switch that blocks sending at the
// limit. The field shows the stored limit again on every new settings state, so text typed but
// not applied does not survive a change elsewhere.
SettingsCard {
    id: card

    required property var controller
    property alias limitText: limitField.text
    // The spend the limit is compared with: that of the current calendar month.
    property real monthSpend: 0
    property string spendMonth: ""
    // The month's spend with its marks ("≈ $1.2300 + 3 unpriced"); "" shows the plain figure.
    property string spendText: ""
    // The stored limit (0 for none) and how far the month's spend has come toward it.
    readonly property real limit: card.controller ? card.controller.budgetLimit : 0
    readonly property bool hasLimit: card.limit > 0 && isFinite(card.limit)
    readonly property real used: card.hasLimit ? Math.max(0, card.monthSpend) / card.limit : 0
    readonly property bool nearLimit: card.hasLimit && ChatFormat.nearLimit(card.monthSpend, card.limit)
    readonly property bool overLimit: card.hasLimit && ChatFormat.overLimit(card.monthSpend, card.limit)

    // Update was pressed with this limit; the page confirms it once the store has it.
    signal limitApplied(real limit)

    function refill() {
        limitField.text = DisplayFormat.shortest(card.controller.budgetLimit)
    }
    function applyLimit() {
        const limit = DisplayFormat.parseLimit(limitField.text)
        card.limitApplied(limit)
        card.controller.updateBudget(limit, card.controller.blockOnLimit)
    }
    function setBlocking(block) {
        // The switch sends the stored limit, not the text in the field.
        card.controller.updateBudget(card.controller.budgetLimit, block)
    }

    objectName: "budgetCard"
    Component.onCompleted: refill()

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacingM

        RowLayout {
            spacing: AppTheme.spacingM
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: AppTheme.radiusS
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                Text {
                    anchors.centerIn: parent
                    text: "\ue850" // account_balance_wallet
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 22
                    color: AppTheme.primary
                }
            }
            Text {
                text: "Monthly Budget"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppTheme.onSurface
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingS

            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Limit (USD)"
                    font: AppTheme.labelMedium
                    color: AppTheme.onSurfaceVariant
                }
                TextField {
                    id: limitField
                    objectName: "limitField"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    selectByMouse: true
                    font: AppTheme.bodyMedium
                    leftPadding: prefix.implicitWidth + AppTheme.spacingL
                    Accessible.name: "Limit (USD)"

                    Text {
                        id: prefix
                        anchors.left: parent.left
                        anchors.leftMargin: AppTheme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        text: "$ "
                        font: AppTheme.bodyMedium
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
            SettingsFilledButton {
                objectName: "updateButton"
                Layout.alignment: Qt.AlignBottom
                text: "Update"
                onClicked: card.applyLimit()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.spendMonth !== ""
            spacing: AppTheme.spacingS
            Text {
                objectName: "monthSpendText"
                Layout.fillWidth: true
                text: (card.spendText !== "" ? card.spendText : "$" + DisplayFormat.fixed(card.monthSpend, 4))
                      + " spent in " + card.spendMonth
                font: AppTheme.bodyMedium
                color: AppTheme.onSurfaceVariant
                elide: Text.ElideRight
            }
            Text {
                objectName: "budgetShareText"
                visible: card.hasLimit
                // Whole per cent, never 100 % before the limit is reached.
                text: (card.overLimit ? Math.floor(card.used * 100) : Math.min(99, Math.floor(card.used * 100)))
                      + " % of $" + ChatFormat.budgetLimit(card.limit)
                font: AppTheme.labelLarge
                color: progress.color
            }
        }

        // The month's spend against the limit: primary, then the warning colour from 85 % and the
        // error colour at the limit, as the chat's banners.
        Rectangle {
            id: track
            objectName: "budgetProgress"
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            visible: card.hasLimit && card.spendMonth !== ""
            radius: 3
            color: AppTheme.surfaceContainerHighest
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Spend toward the monthly limit"

            Rectangle {
                id: progress
                objectName: "budgetProgressFill"
                readonly property real fraction: Math.min(1, card.used)
                // A spend above nothing shows at least a dot.
                width: card.used > 0 ? Math.max(track.height, track.width * fraction) : 0
                height: parent.height
                radius: parent.radius
                color: card.overLimit ? AppTheme.error : card.nearLimit ? AppTheme.warning : AppTheme.primary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppTheme.outlineVariant
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacingM
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.spacingXxs
                Text {
                    text: "Hard Limit Enforcement"
                    font: AppTheme.bodyLarge
                    color: AppTheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    text: "Block new messages when budget is exceeded"
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            AppSwitch {
                id: blockSwitch
                objectName: "blockSwitch"
                checked: card.controller ? card.controller.blockOnLimit : false
                Accessible.name: "Hard Limit Enforcement"
                FocusRing {
                    around: blockSwitch.indicator
                    radius: height / 2
                }
                onToggled: {
                    const wanted = checked
                    // The switch follows the controller: it shows the new value with its next state.
                    checked = Qt.binding(() => card.controller ? card.controller.blockOnLimit : false)
                    card.setBlocking(wanted)
                }
            }
        }
    }
}
