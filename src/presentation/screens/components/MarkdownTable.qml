import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanto

// A Markdown table: a header row on a raised surface, thin borders, cells aligned per column,
// scrolling sideways when it is wider than the view.
Item {
    id: table

    property var rows: []
    property var alignments: []
    readonly property int columns: Math.max(1, alignments.length)
    readonly property real naturalWidth: grid.implicitWidth + 2
    readonly property real maxCellWidth: 360

    implicitHeight: frame.height + (hbar.visible ? hbar.height : 0)

    function cellAlignment(column) {
        switch (alignments[column]) {
        case "center": return Text.AlignHCenter
        case "right": return Text.AlignRight
        default: return Text.AlignLeft
        }
    }

    Flickable {
        id: scroller

        width: parent.width
        height: parent.implicitHeight
        contentWidth: frame.width
        contentHeight: frame.height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true

        ScrollBar.horizontal: SlimScrollBar {
            id: hbar
        }

        Rectangle {
            id: frame

            width: grid.implicitWidth + 2
            height: grid.implicitHeight + 2
            radius: AppTheme.radiusS
            color: "transparent"
            border.color: AppTheme.outlineVariant
            border.width: 1

            GridLayout {
                id: grid

                objectName: "tableGrid"
                x: 1
                y: 1
                columns: table.columns
                columnSpacing: 0
                rowSpacing: 0

                Repeater {
                    model: table.rows.length * table.columns

                    delegate: Rectangle {
                        id: cell

                        required property int index
                        readonly property int row: Math.floor(index / table.columns)
                        readonly property int column: index % table.columns
                        readonly property bool header: row === 0

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: Math.min(table.maxCellWidth, Math.ceil(measure.implicitWidth) + 4)
                                               + 2 * AppTheme.spacingM
                        Layout.preferredHeight: cellText.height + 2 * AppTheme.spacingS
                        color: header ? AppTheme.surfaceContainerHigh
                                      : row % 2 === 0 ? Qt.rgba(1, 1, 1, 0.02) : "transparent"

                        // The cell's text on one line, to size its column.
                        Text {
                            id: measure

                            visible: false
                            text: cellText.richText
                            textFormat: Text.RichText
                            font: cellText.font
                        }

                        MarkdownText {
                            id: cellText

                            x: AppTheme.spacingM
                            y: AppTheme.spacingS
                            width: cell.width - 2 * AppTheme.spacingM
                            richText: (table.rows[cell.row] || [])[cell.column] || ""
                            horizontalAlignment: table.cellAlignment(cell.column)
                            font: cell.header ? AppTheme.titleSmall : AppTheme.bodyMedium
                        }
                        // Lines to the right and below, except at the outer edge.
                        Rectangle {
                            visible: cell.column < table.columns - 1
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: AppTheme.outlineVariant
                        }
                        Rectangle {
                            visible: cell.row < table.rows.length - 1
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: AppTheme.outlineVariant
                        }
                    }
                }
            }
        }
    }
}
