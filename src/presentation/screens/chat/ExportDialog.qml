import QtQuick
import QtQuick.Dialogs
import Orvanto

// Asks where to save the current chat as Markdown or JSON (its branch on screen, or all its
// branches) and writes it there; says how that went through `exported` ("" when the file was
// written, else why not).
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
    title: format === "json" ? "Export chat as JSON"
                             : format === "json-branches" ? "Export all branches as JSON"
                                                          : "Export chat as Markdown"
    fileMode: FileDialog.SaveFile
    acceptLabel: "Save"
    defaultSuffix: format === "md" ? "md" : "json"
    nameFilters: format === "md" ? ["Markdown (*.md)"] : ["JSON (*.json)"]
    onAccepted: exported(ChatController.exportSession(sessionId, format, selectedFile))
}
