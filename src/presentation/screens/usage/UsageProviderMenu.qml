import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// The provider filter: tick any number of providers; "All Providers" clears the ticks. Each
// change is sent at once through `chosen` with the ticked ids (none for all), and the menu stays
// open so that several can be ticked in a row.
Popup {
    id: menu

    // {label, value} for every provider that can be chosen, "all" not among them.
    property var entries: []
    // The ids ticked now, as the controller's last load had them.
    property var selected: []

    signal chosen(var providers)

    function toggle(value) {
        const next = selected.filter(id => id !== value)
        if (next.length === selected.length)
            next.push(value)
        // Every provider ticked is the same as none: all of them.
        chosen(next.length === entries.length ? [] : next)
    }

    objectName: "providerMenu"
    padding: AppTheme.spacingXs
    implicitWidth: Math.max(220, content.implicitWidth + leftPadding + rightPadding)
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: AppTheme.radiusXs
        color: AppTheme.surfaceContainerHigh
        border.width: 1
        border.color: AppTheme.outlineVariant
    }

    contentItem: ColumnLayout {
        id: content
        spacing: 0

        CheckDelegate {
            objectName: "providerEntry-all"
            Layout.fillWidth: true
            text: "All Providers"
            leftPadding: 40
            checked: menu.selected.length === 0
            onClicked: {
                checked = Qt.binding(() => menu.selected.length === 0)
                menu.chosen([])
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: AppTheme.spacingXs
            Layout.bottomMargin: AppTheme.spacingXs
            height: 1
            color: AppTheme.outlineVariant
        }
        Repeater {
            model: menu.entries
            delegate: CheckDelegate {
                required property var modelData
                objectName: "providerEntry-" + modelData.value
                Layout.fillWidth: true
                text: modelData.label
                checked: menu.selected.indexOf(modelData.value) >= 0
                onClicked: {
                    checked = Qt.binding(() => menu.selected.indexOf(modelData.value) >= 0)
                    menu.toggle(modelData.value)
                }
                leftPadding: 40
                // The provider's colour in the charts, so the menu reads like their legend.
                Rectangle {
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 3
                    color: DisplayFormat.seriesColor(modelData.value)
                }
            }
        }
    }
}
