import QtQuick
import QtQuick.Controls

// A dialog button that Enter presses as well as Space, so that a dialog works from the keyboard
// alone: Tab to a button, Enter to press it.
Button {
    id: button

    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
}
