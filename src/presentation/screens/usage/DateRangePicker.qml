import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A date-range picker dialog in the Material 3 manner: a month grid, a first and a last day, both
// of which belong to the range. Days before `firstDay` or after `lastDay` cannot be chosen.
Dialog {
    id: picker

    property date firstDay: new Date(2024, 0, 1)
    property date lastDay: new Date()
    // The chosen range, local midnights; null while not chosen.
    property var rangeStart: null
    property var rangeEnd: null
    // The month on show.
    property int shownYear: new Date().getFullYear()
    property int shownMonth: new Date().getMonth()

    readonly property var monthNames: ["January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December"]
    readonly property var shortMonths: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
        "Oct", "Nov", "Dec"]

    signal rangeChosen(date start, date end)

    function dayOf(value) {
        return new Date(value.getFullYear(), value.getMonth(), value.getDate())
    }
    function sameDay(a, b) {
        return a !== null && b !== null && a.getFullYear() === b.getFullYear()
                && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }
    function selectable(day) {
        return dayOf(day) >= dayOf(firstDay) && dayOf(day) <= dayOf(lastDay)
    }
    function inRange(day) {
        return rangeStart !== null && rangeEnd !== null && day >= rangeStart && day <= rangeEnd
    }
    // 42 cells of the shown month, weeks starting on Sunday; null for the cells outside it.
    function monthCells(year, month) {
        const cells = []
        const offset = new Date(year, month, 1).getDay()
        const length = new Date(year, month + 1, 0).getDate()
        for (let i = 0; i < 42; ++i) {
            const day = i - offset + 1
            cells.push(day >= 1 && day <= length ? new Date(year, month, day) : null)
        }
        return cells
    }
    function pick(day) {
        if (!selectable(day))
            return
        day = dayOf(day)
        if (rangeStart === null || rangeEnd !== null || day < rangeStart) {
            rangeStart = day
            rangeEnd = null
        } else {
            rangeEnd = day
        }
    }
    function showMonth(year, month) {
        const wanted = new Date(year, month, 1)
        const first = new Date(firstDay.getFullYear(), firstDay.getMonth(), 1)
        const last = new Date(lastDay.getFullYear(), lastDay.getMonth(), 1)
        const clamped = wanted < first ? first : wanted > last ? last : wanted
        shownYear = clamped.getFullYear()
        shownMonth = clamped.getMonth()
    }
    function stepMonth(delta) {
        showMonth(shownYear, shownMonth + delta)
    }
    function canStep(delta) {
        const target = new Date(shownYear, shownMonth + delta, 1)
        return target >= new Date(firstDay.getFullYear(), firstDay.getMonth(), 1)
                && target <= new Date(lastDay.getFullYear(), lastDay.getMonth(), 1)
    }
    function label(day) {
        return day === null ? "" : shortMonths[day.getMonth()] + " " + day.getDate()
    }
    // Opens with the given range (both bounds or none) and the month of its last day on show.
    function openWith(start, end) {
        lastDay = new Date()
        if (start && end) {
            rangeStart = dayOf(start)
            rangeEnd = dayOf(end)
            showMonth(rangeEnd.getFullYear(), rangeEnd.getMonth())
        } else {
            rangeStart = null
            rangeEnd = null
            showMonth(lastDay.getFullYear(), lastDay.getMonth())
        }
        open()
    }
    function confirm() {
        if (rangeStart === null)
            return
        // A single picked day is a range of that one day.
        const end = rangeEnd === null ? rangeStart : rangeEnd
        rangeChosen(rangeStart, end)
        close()
    }

    objectName: "dateRangePicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 360
    padding: 0
    topPadding: 0
    bottomPadding: 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    background: Rectangle {
        radius: AppTheme.radiusXl
        color: AppTheme.surfaceContainerHigh
    }

    header: ColumnLayout {
        spacing: AppTheme.spacingS
        Text {
            Layout.topMargin: AppTheme.spacingXl
            Layout.leftMargin: AppTheme.spacingXl
            text: "Select range"
            font: AppTheme.labelLarge
            color: AppTheme.onSurfaceVariant
        }
        Text {
            objectName: "rangeHeadline"
            Layout.leftMargin: AppTheme.spacingXl
            Layout.bottomMargin: AppTheme.spacingM
            text: (picker.rangeStart === null ? "Start date" : picker.label(picker.rangeStart)) + " – "
                  + (picker.rangeEnd === null ? (picker.rangeStart === null ? "End date" : picker.label(picker.rangeStart))
                                              : picker.label(picker.rangeEnd))
            font: AppTheme.headlineSmall
            color: AppTheme.onSurface
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppTheme.outlineVariant
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: AppTheme.spacingL
            Layout.rightMargin: AppTheme.spacingS
            Layout.topMargin: AppTheme.spacingS
            Text {
                objectName: "monthLabel"
                Layout.fillWidth: true
                text: picker.monthNames[picker.shownMonth] + " " + picker.shownYear
                font: AppTheme.titleSmall
                color: AppTheme.onSurfaceVariant
            }
            ChatIconButton {
                objectName: "previousMonth"
                glyph: "\ue5cb" // chevron_left
                tip: "Previous month"
                enabled: picker.canStep(-1)
                onClicked: picker.stepMonth(-1)
            }
            ChatIconButton {
                objectName: "nextMonth"
                glyph: "\ue5cc" // chevron_right
                tip: "Next month"
                enabled: picker.canStep(1)
                onClicked: picker.stepMonth(1)
            }
        }

        Grid {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: AppTheme.spacingXs
            columns: 7
            Repeater {
                model: ["S", "M", "T", "W", "T", "F", "S"]
                delegate: Text {
                    required property string modelData
                    width: 44
                    height: 32
                    text: modelData
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
            }
        }

        Grid {
            id: grid
            objectName: "dayGrid"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: AppTheme.spacingS
            columns: 7
            Repeater {
                model: picker.monthCells(picker.shownYear, picker.shownMonth)
                delegate: Item {
                    id: cell
                    required property var modelData
                    required property int index
                    readonly property var day: modelData
                    readonly property bool isStart: picker.sameDay(day, picker.rangeStart)
                    readonly property bool isEnd: picker.sameDay(day, picker.rangeEnd)
                    readonly property bool isEdge: isStart || isEnd
                    readonly property bool within: day !== null && picker.inRange(day)
                    readonly property bool enabledDay: day !== null && picker.selectable(day)
                    readonly property bool today: day !== null && picker.sameDay(day, new Date())
                    objectName: day === null ? "" : "day-" + day.getDate()
                    width: 44
                    height: 40

                    // The band behind the days of the range, cut at its first and last day.
                    Rectangle {
                        visible: cell.within && !(cell.isStart && cell.isEnd)
                        anchors.verticalCenter: parent.verticalCenter
                        height: 40
                        x: cell.isStart ? parent.width / 2 : 0
                        width: cell.isEdge ? parent.width / 2 : parent.width
                        color: AppTheme.secondaryContainer
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 40
                        height: 40
                        radius: 20
                        visible: cell.day !== null
                        color: cell.isEdge ? AppTheme.primary
                                           : mouse.containsMouse && cell.enabledDay ? AppTheme.hover : "transparent"
                        border.width: cell.today && !cell.isEdge ? 1 : 0
                        border.color: AppTheme.primary
                    }
                    Text {
                        anchors.centerIn: parent
                        text: cell.day === null ? "" : cell.day.getDate()
                        font: AppTheme.bodyMedium
                        color: cell.isEdge ? AppTheme.onPrimary
                                           : !cell.enabledDay ? Qt.rgba(AppTheme.onSurface.r, AppTheme.onSurface.g, AppTheme.onSurface.b, 0.38)
                                           : cell.within ? AppTheme.onSecondaryContainer
                                           : cell.today ? AppTheme.primary : AppTheme.onSurface
                    }
                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: cell.enabledDay
                        cursorShape: cell.enabledDay ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: picker.pick(cell.day)
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: AppTheme.spacingS
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "cancelButton"
            Layout.bottomMargin: AppTheme.spacingM
            flat: true
            FocusRing {}
            text: "Cancel"
            onClicked: picker.reject()
        }
        Button {
            objectName: "saveButton"
            Layout.bottomMargin: AppTheme.spacingM
            Layout.rightMargin: AppTheme.spacingM
            flat: true
            FocusRing {}
            text: "Save"
            enabled: picker.rangeStart !== null
            onClicked: picker.confirm()
        }
    }
}
