import QtQuick
import QtQuick.Dialogs
import Orvanto

// Asks where to save the current chat as Markdown or JSON and writes it there; says how that went
// through `exported` ("" when the file was written, else why not).
FileDialog {
    id: exportDialog

    property real sessionId: -1
    property string format: "md"

    signal exported(string error)

    function openFor(id, kind) {
        sessionId = id
        format = kind
        currentFolder = ChatController.exportFolder()
        selectedFile = ChatController.exportFolder() + "/" + ChatController.exportFileName(id, kind)
        open()
    }

    objectName: "exportDialog"
    title: format === "json" ? "Export chat as JSON" : "Export chat as Markdown"
    fileMode: FileDialog.SaveFile
    acceptLabel: "Save"
    defaultSuffix: format
    nameFilters: format === "json" ? ["JSON (*.json)"] : ["Markdown (*.md)"]
    onAccepted: exported(ChatController.exportSession(sessionId, format, selectedFile))
}
