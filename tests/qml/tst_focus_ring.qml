import QtQuick
import QtQuick.Controls
import QtTest
import Orvanto

// Tabbing shows where the keyboard is: the ring follows the control's drawn part and shows only
// for focus that came from the keyboard.
Item {
    id: root
    width: 400
    height: 200

    Component {
        id: rowComponent
        Row {
            property alias first: first
            property alias button: button
            property alias toggle: toggle
            spacing: 8
            TextField {
                id: first
                width: 100
            }
            Button {
                id: button
                objectName: "flatButton"
                flat: true
                text: "Check again"
                focusPolicy: Qt.StrongFocus
                FocusRing {
                    objectName: "buttonRing"
                }
            }
            Switch {
                id: toggle
                focusPolicy: Qt.StrongFocus
                FocusRing {
                    objectName: "switchRing"
                    around: toggle.indicator
                    radius: height / 2
                }
            }
        }
    }

    TestCase {
        name: "FocusRing"
        when: windowShown

        function test_tab_shows_the_ring_a_click_does_not() {
            const row = createTemporaryObject(rowComponent, root)
            const buttonRing = findChild(row.button, "buttonRing")
            const switchRing = findChild(row.toggle, "switchRing")
            row.first.forceActiveFocus()
            verify(!buttonRing.visible && !switchRing.visible)

            keyClick(Qt.Key_Tab)
            verify(row.button.activeFocus)
            verify(buttonRing.visible)
            verify(!switchRing.visible)
            // Round the button's background, not its whole box.
            compare(buttonRing.height, row.button.background.height + 2 * buttonRing.gap)

            keyClick(Qt.Key_Tab)
            verify(row.toggle.activeFocus)
            verify(!buttonRing.visible)
            verify(switchRing.visible)
            compare(switchRing.width, row.toggle.indicator.width + 2 * switchRing.gap)

            // A click focuses without the ring.
            mouseClick(row.button)
            verify(row.button.activeFocus)
            verify(!buttonRing.visible)
        }
    }
}
