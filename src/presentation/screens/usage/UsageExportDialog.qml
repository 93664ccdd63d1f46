import QtQuick
import QtQuick.Dialogs
import Orvanto

// Asks where to save the detailed log of the analytics page as CSV and writes it there; says how
// that went through `exported` ("" when the file was written, else why not).
FileDialog {
    id: dialog

    // The page's usage controller (or a stand-in with exportCsv and the export names).
    property var controller

    signal exported(string error)

    function openFor() {
        currentFolder = controller.exportFolder()
        selectedFile = controller.exportFolder() + "/" + controller.exportFileName()
        open()
    }

    objectName: "usageExportDialog"
    title: "Export usage log as CSV"
    fileMode: FileDialog.SaveFile
    acceptLabel: "Save"
    defaultSuffix: "csv"
    nameFilters: ["CSV (*.csv)"]
    onAccepted: exported(controller.exportCsv(selectedFile))
}
