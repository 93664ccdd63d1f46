import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orvanto

// The strip at the bottom of the chat area: the message field, the send button and, while the
// current session streams, a stop button. The field grows with its text up to `maxLines` lines and
// then scrolls; Enter sends, Shift+Enter starts a new line. Its length is not limited, but a paste
// that PastedText counts as large (over 20,000 characters or 400 lines) is not put into it: laying
// out that much text would stall the window on the paste and again on the send. It is held as a chip
// above the field instead and goes out after the typed text. Files to send along (picked with the
// attach button, dropped on the chat, or pasted: an image or copied files) are chips there too.
// Chips, like the typed text, stay when another chat is chosen: all of it belongs to the one field.
Rectangle {
    id: inputArea

    property alias text: field.text
    property bool streaming: false
    property int maxLines: 8
    readonly property alias field: field
    // The large pastes, in the order they were pasted.
    property var pastes: []
    // What a send hands on: the typed text and the pastes, as PastedText.compose joins them.
    readonly property string message: PastedText.compose(field.text, inputArea.pastes)
    // The files that go along (a PendingAttachments); none without it.
    property var attachments: null
    readonly property int _attachmentCount: attachments ? attachments.count : 0
    readonly property string _refusal: attachments ? attachments.refusal : ""
    // A file still being read would be left behind: Enter and the button wait the moment it takes.
    readonly property bool canSend: !(attachments && attachments.loading)

    // Enter and the send button hand over the message as it stands; the screen decides what
    // happens.
    signal sendRequested(string text)
    signal stopRequested
    // The attach button: the screen asks which files.
    signal attachRequested
    // Up in an empty field: the user wants to edit the last question.
    signal editLastRequested

    function clear() {
        field.clear()
        inputArea.pastes = []
    }

    function requestSend() {
        if (inputArea.canSend)
            inputArea.sendRequested(inputArea.message)
    }

    // What Ctrl+V, Shift+Insert and the field's menu do. An image or copied files on the
    // clipboard become attachments; anything else is text.
    function paste() {
        if (inputArea.attachments && inputArea.attachments.pasteFromClipboard()) {
            field.forceActiveFocus()
            return
        }
        const text = PastedText.clipboardText()
        if (!PastedText.isLarge(text)) {
            field.paste()
            return
        }
        inputArea.pastes = inputArea.pastes.concat([text])
        field.forceActiveFocus()
    }

    // A middle click on X11: the desktop's selection, large or not, goes where the field would put
    // it, at the clicked place.
    function pasteSelection(position) {
        const text = PastedText.selectionText()
        if (text === "")
            return
        if (PastedText.isLarge(text)) {
            inputArea.pastes = inputArea.pastes.concat([text])
        } else {
            field.cursorPosition = position
            field.insert(position, text)
        }
        field.forceActiveFocus()
    }

    function removeAttachment(index) {
        inputArea.attachments.remove(index)
        field.forceActiveFocus()
    }

    function removePaste(index) {
        const kept = inputArea.pastes.slice()
        kept.splice(index, 1)
        inputArea.pastes = kept
        field.forceActiveFocus()
    }

    readonly property real _lineHeight: fieldMetrics.height
    readonly property real _fieldPadding: AppTheme.spacingM
    readonly property real _singleHeight: 48
    readonly property real _maxFieldHeight: maxLines * _lineHeight + 2 * _fieldPadding
    readonly property real _fieldHeight: Math.max(_singleHeight,
                                                  Math.min(_maxFieldHeight, field.implicitHeight))
    readonly property real _chipsHeight: (chips.visible ? chips.implicitHeight + AppTheme.spacingS : 0)
                                         + (refusalRow.visible ? refusalRow.implicitHeight + AppTheme.spacingS : 0)
    readonly property real _sideMargin: inputArea._centred ? (inputArea.width - inputArea.contentWidth) / 2 : AppTheme.spacingXl

    // The widest the field and its button grow; on a wider area they stand centred, under the
    // messages' column.
    property real contentWidth: Infinity
    readonly property bool _centred: width - 2 * AppTheme.spacingXl > contentWidth

    implicitHeight: _chipsHeight + _fieldHeight + 2 * AppTheme.spacingM
    color: AppTheme.surface

    FontMetrics {
        id: fieldMetrics
        font: AppTheme.bodyLarge
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: AppTheme.outlineVariant
    }

    Flow {
        id: chips
        objectName: "pastedChips"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: inputArea._sideMargin
        anchors.rightMargin: (inputArea._centred ? (inputArea.width - inputArea.contentWidth) / 2 : AppTheme.spacingL) + 44 + AppTheme.spacingS
        anchors.topMargin: AppTheme.spacingM
        spacing: AppTheme.spacingS
        visible: inputArea.pastes.length > 0 || inputArea._attachmentCount > 0

        Repeater {
            objectName: "attachmentChips"
            model: inputArea.attachments

            AttachmentChip {
                required property int index
                required property var model

                name: model.name
                sizeText: model.sizeText
                kind: model.kind
                thumbnailUrl: model.thumbnail
                ready: model.ready
                onRemoveRequested: inputArea.removeAttachment(index)
            }
        }

        Repeater {
            model: inputArea.pastes

            PastedChip {
                required property string modelData
                required property int index

                text: modelData
                onRemoveRequested: inputArea.removePaste(index)
            }
        }
    }

    // Why a file was not added, until the next file is added or one is removed.
    RowLayout {
        id: refusalRow
        objectName: "attachmentRefusal"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: chips.visible ? chips.bottom : parent.top
        anchors.leftMargin: inputArea._sideMargin
        anchors.rightMargin: (inputArea._centred ? (inputArea.width - inputArea.contentWidth) / 2 : AppTheme.spacingL) + 44 + AppTheme.spacingS
        anchors.topMargin: chips.visible ? AppTheme.spacingS : AppTheme.spacingM
        spacing: AppTheme.spacingS
        visible: inputArea._refusal !== ""

        MaterialIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            // "error"
            name: "\ue000"
            size: 18
            color: AppTheme.error
        }
        Text {
            objectName: "attachmentRefusalText"
            Layout.maximumWidth: refusalRow.width - 18 - 24 - 2 * refusalRow.spacing
            text: inputArea._refusal
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: AppTheme.bodyMedium
            color: AppTheme.error
        }
        ChatIconButton {
            objectName: "dismissRefusalButton"
            Layout.alignment: Qt.AlignTop
            diameter: 24
            glyphSize: 16
            // "close"
            glyph: "\ue5cd"
            tip: "Dismiss"
            onClicked: inputArea.attachments.dismissRefusal()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    RowLayout {
        objectName: "inputRow"
        anchors.fill: parent
        anchors.leftMargin: inputArea._sideMargin
        anchors.rightMargin: inputArea._centred ? (inputArea.width - inputArea.contentWidth) / 2 : AppTheme.spacingL
        anchors.topMargin: AppTheme.spacingM + inputArea._chipsHeight
        anchors.bottomMargin: AppTheme.spacingM
        spacing: AppTheme.spacingS

        Item {
            objectName: "attachButtonFrame"
            visible: inputArea.attachments !== null
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            Layout.alignment: Qt.AlignBottom
            Layout.bottomMargin: 2
            readonly property int _maxCount: inputArea.attachments ? inputArea.attachments.maxCount : 0

            ChatIconButton {
                id: attachButton
                objectName: "attachButton"
                anchors.fill: parent
                diameter: 44
                glyphSize: 22
                // "attach_file"
                glyph: "\ue226"
                enabled: inputArea._attachmentCount < parent._maxCount
                tip: "Attach images, PDFs or text files"
                onClicked: inputArea.attachRequested()
            }

            // A disabled button takes no hover; this says why it is off.
            HoverHandler {
                id: fullHover
                enabled: !attachButton.enabled
            }
            ToolTip {
                objectName: "attachLimitTip"
                visible: fullHover.hovered
                delay: 400
                text: "A message takes at most " + parent._maxCount + " attachments"
            }
        }

        Rectangle {
            objectName: "messageFieldFrame"
            Layout.fillWidth: true
            Layout.preferredHeight: inputArea._fieldHeight
            Layout.alignment: Qt.AlignBottom
            // A pill while it holds one line, a rounded box once it grows.
            radius: Math.min(height / 2, AppTheme.radiusXl)
            color: AppTheme.surfaceContainerHigh
            border.width: field.activeFocus ? 2 : 0
            border.color: AppTheme.focusRing

            ScrollView {
                id: fieldScroll
                anchors.fill: parent
                anchors.leftMargin: AppTheme.spacingL - inputArea._fieldPadding / 2
                anchors.rightMargin: AppTheme.spacingXs
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field
                    objectName: "messageField"
                    placeholderText: "Type a message..."
                    placeholderTextColor: AppTheme.onSurfaceVariant
                    color: AppTheme.onSurface
                    font: AppTheme.bodyLarge
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    persistentSelection: false
                    background: null
                    leftPadding: inputArea._fieldPadding / 2
                    rightPadding: AppTheme.spacingS
                    topPadding: inputArea._fieldPadding
                    bottomPadding: inputArea._fieldPadding
                    // One line sits in the middle of the pill.
                    verticalAlignment: TextEdit.AlignVCenter

                    Keys.onPressed: event => {
                        if (event.matches(StandardKey.Paste)) {
                            event.accepted = true
                            inputArea.paste()
                            return
                        }
                        if (event.key === Qt.Key_Up && event.modifiers === Qt.NoModifier
                            && field.text === "" && inputArea.pastes.length === 0) {
                            event.accepted = true
                            inputArea.editLastRequested()
                            return
                        }
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        event.accepted = true
                        if (event.modifiers & Qt.ShiftModifier) {
                            if (field.selectedText.length > 0)
                                field.remove(field.selectionStart, field.selectionEnd)
                            field.insert(field.cursorPosition, "\n")
                        } else {
                            inputArea.requestSend()
                        }
                    }

                    // Over the field and taking only the middle button, so the field never sees
                    // the click: it would paste the selection whatever its size.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.MiddleButton
                        enabled: PastedText.hasSelectionClipboard()
                        onClicked: mouse => inputArea.pasteSelection(field.positionAt(mouse.x, mouse.y))
                    }

                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            menuLoader.active = true
                            menuLoader.item.popup()
                        }
                    }

                    Loader {
                        id: menuLoader
                        active: false
                        sourceComponent: Component {
                            AppMenu {
                                objectName: "messageFieldMenu"

                                MenuItem {
                                    objectName: "cutItem"
                                    text: "Cut"
                                    enabled: field.selectedText.length > 0
                                    onTriggered: field.cut()
                                }
                                MenuItem {
                                    objectName: "copyItem"
                                    text: "Copy"
                                    enabled: field.selectedText.length > 0
                                    onTriggered: field.copy()
                                }
                                MenuItem {
                                    objectName: "pasteItem"
                                    text: "Paste"
                                    enabled: field.canPaste
                                    onTriggered: inputArea.paste()
                                }
                                MenuSeparator {}
                                MenuItem {
                                    objectName: "selectAllItem"
                                    text: "Select all"
                                    enabled: field.length > 0
                                    onTriggered: field.selectAll()
                                }
                            }
                        }
                    }
                }
            }
        }

        ChatIconButton {
            objectName: "stopButton"
            visible: inputArea.streaming
            Layout.alignment: Qt.AlignBottom
            diameter: 44
            glyphSize: 22
            // "stop"
            glyph: "\ue047"
            glyphColor: AppTheme.error
            tip: "Stop (Esc)"
            onClicked: inputArea.stopRequested()
        }

        RoundButton {
            id: sendButton
            objectName: "sendButton"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            Layout.alignment: Qt.AlignBottom
            Layout.bottomMargin: 2
            padding: 0
            focusPolicy: Qt.TabFocus
            Accessible.name: "Send"
            ToolTip.visible: hovered
            ToolTip.text: "Send (Enter) · New line (Shift+Enter)"
            ToolTip.delay: 400
            enabled: inputArea.canSend
            onClicked: inputArea.requestSend()
            contentItem: Text {
                // "send"
                text: "\ue163"
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 20
                color: AppTheme.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 22
                color: sendButton.down ? Qt.darker(AppTheme.primary, 1.15)
                                       : sendButton.hovered ? Qt.lighter(AppTheme.primary, 1.08) : AppTheme.primary
                border.width: sendButton.visualFocus ? 2 : 0
                border.color: AppTheme.onSurface
            }
        }
    }
}
