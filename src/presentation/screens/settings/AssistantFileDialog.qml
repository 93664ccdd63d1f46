import QtQuick
import QtQuick.Dialogs
import Orvanto

// Asks for the JSON file to export the assistants to or to import them from, does it, and says
// how that went through `finished`.
FileDialog {
    id: dialog

    // AssistantController or a stand-in.
    property var assistants
    property bool exporting: true

    signal finished(string message, bool failed)

    function openFor() {
        currentFolder = assistants.fileFolder()
        if (exporting)
            selectedFile = assistants.fileFolder() + "/orvanto-assistants.json"
        open()
    }
    function exportTo(file) {
        const count = assistants.count
        const error = assistants.exportTo(file)
        if (error !== "")
            finished(error, true)
        else
            finished("Exported " + (count === 1 ? "1 assistant" : count + " assistants"), false)
    }
    function importFrom(file) {
        const result = assistants.importFrom(file)
        if (result.error !== "") {
            finished(result.error, true)
            return
        }
        const lines = ["Imported " + (result.count === 1 ? "1 assistant" : result.count + " assistants")]
        finished(lines.concat(Array.from(result.notes)).join("\n"), false)
    }

    objectName: "assistantFileDialog"
    title: exporting ? "Export assistants as JSON" : "Import assistants from JSON"
    fileMode: exporting ? FileDialog.SaveFile : FileDialog.OpenFile
    acceptLabel: exporting ? "Save" : "Import"
    defaultSuffix: "json"
    nameFilters: ["JSON (*.json)"]
    onAccepted: exporting ? exportTo(selectedFile) : importFrom(selectedFile)
}
