import QtQuick
import QtQuick.Dialogs
import Orvanto

// Picks files to go with the next message; several at once.
FileDialog {
    id: attachDialog

    // The list the files join (PendingAttachments).
    property var attachments

    objectName: "attachDialog"
    title: "Attach files"
    fileMode: FileDialog.OpenFiles
    acceptLabel: "Attach"
    nameFilters: ["Images, PDFs and text (*.png *.jpg *.jpeg *.gif *.webp *.pdf *.txt *.md *.csv *.json *.log *.xml *.yaml *.yml *.html *.css *.js *.ts *.py *.c *.h *.cpp *.hpp *.java *.go *.rs *.rb *.sh *.sql *.toml *.ini)",
                  "All files (*)"]
    onAccepted: {
        if (attachDialog.attachments)
            attachDialog.attachments.addFiles(attachDialog.selectedFiles)
    }
}
