import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

Item {
    id: root
    width: 800
    height: 600

TestCase {
    id: testCase
    name: "DateRangePicker"
    when: windowShown

    Component {
        id: pickerComponent
        DateRangePicker {
            parent: root
        }
    }

    function makePicker() {
        const picker = createTemporaryObject(pickerComponent, root)
        verify(picker)
        return picker
    }
    function day(y, m, d) {
        return new Date(y, m, d)
    }

    function test_selectableDaysRunFromJanuary2024ToToday() {
        const picker = makePicker()
        const today = new Date()
        verify(!picker.selectable(day(2023, 11, 31)))
        verify(picker.selectable(day(2024, 0, 1)))
        verify(picker.selectable(new Date(today.getFullYear(), today.getMonth(), today.getDate(), 23, 59)))
        verify(!picker.selectable(new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1)))
    }

    function test_picking_data() {
        return [
            { tag: "two days", picks: [[2025, 0, 5], [2025, 1, 3]], start: [2025, 0, 5], end: [2025, 1, 3] },
            { tag: "earlier second day starts over", picks: [[2025, 1, 3], [2025, 0, 5]], start: [2025, 0, 5], end: null },
            { tag: "third pick starts a new range", picks: [[2025, 0, 5], [2025, 0, 9], [2025, 0, 7]], start: [2025, 0, 7], end: null },
            { tag: "same day twice", picks: [[2025, 0, 5], [2025, 0, 5]], start: [2025, 0, 5], end: [2025, 0, 5] },
            { tag: "day before the first is ignored", picks: [[2023, 11, 31]], start: null, end: null },
        ]
    }
    function test_picking(data) {
        const picker = makePicker()
        for (const p of data.picks)
            picker.pick(new Date(p[0], p[1], p[2], 15, 30))
        compare(picker.rangeStart === null ? null : picker.rangeStart.getTime(),
                data.start === null ? null : day(data.start[0], data.start[1], data.start[2]).getTime())
        compare(picker.rangeEnd === null ? null : picker.rangeEnd.getTime(),
                data.end === null ? null : day(data.end[0], data.end[1], data.end[2]).getTime())
    }

    function test_confirmGivesLocalMidnightsAndASingleDayRange() {
        const picker = makePicker()
        const chosen = []
        picker.rangeChosen.connect((start, end) => chosen.push([start, end]))
        picker.openWith(null, null)
        compare(picker.rangeStart, null)
        picker.pick(new Date(2025, 5, 10, 18, 45))
        picker.confirm()
        compare(chosen.length, 1)
        compare(chosen[0][0].getTime(), day(2025, 5, 10).getTime())
        compare(chosen[0][1].getTime(), day(2025, 5, 10).getTime())
    }

    function test_confirmWithoutAPickDoesNothing() {
        const picker = makePicker()
        let chosen = 0
        picker.rangeChosen.connect(() => chosen++)
        picker.openWith(null, null)
        picker.confirm()
        compare(chosen, 0)
        verify(picker.opened || picker.visible)
    }

    function test_monthGridAndNavigationStayInsideTheBounds() {
        const picker = makePicker()
        picker.openWith(day(2024, 0, 10), day(2024, 0, 20))
        compare(picker.shownYear, 2024)
        compare(picker.shownMonth, 0)
        verify(!picker.canStep(-1), "nothing before January 2024")
        picker.stepMonth(-1)
        compare(picker.shownMonth, 0)
        picker.stepMonth(1)
        compare(picker.shownMonth, 1)

        // February 2024 starts on a Thursday and has 29 days.
        const cells = picker.monthCells(2024, 1)
        compare(cells.length, 42)
        compare(cells[3], null)
        compare(cells[4].getDate(), 1)
        compare(cells[4 + 28].getDate(), 29)
        compare(cells[4 + 29], null)

        const today = new Date()
        picker.showMonth(today.getFullYear() + 1, 0)
        compare(picker.shownYear, today.getFullYear())
        compare(picker.shownMonth, today.getMonth())
        verify(!picker.canStep(1))
    }

    function test_clickingDaysInTheGrid() {
        const picker = makePicker()
        picker.openWith(day(2024, 2, 1), day(2024, 2, 2))
        tryCompare(picker, "opened", true)
        picker.pick(day(2024, 2, 3))
        const grid = findChild(picker.contentItem, "dayGrid")
        verify(grid)
        mouseClick(findChild(grid, "day-12"))
        compare(picker.rangeStart.getTime(), day(2024, 2, 3).getTime())
        compare(picker.rangeEnd.getTime(), day(2024, 2, 12).getTime())
        compare(findChild(picker.header, "rangeHeadline").text, "Mar 3 – Mar 12")
    }
}
}
