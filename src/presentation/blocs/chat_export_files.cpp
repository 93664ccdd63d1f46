#include "presentation/blocs/chat_export_files.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/message_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace orvanto {

QString attachmentFolderFor(const QString &documentPath)
{
    const QFileInfo document(documentPath);
    return document.dir().filePath(document.completeBaseName() + QStringLiteral(" files"));
}

ExportAttachments exportAttachments(ObjectBoxStore &store, const ChatSessionEntity &session,
                                    ChatExport::Format format, const QString &documentPath,
                                    bool withBytes)
{
    ExportAttachments attachments;
    // The files of the messages the document holds: the branch on screen, or every branch.
    const QList<ChatMessageEntity> exported = format == ChatExport::Format::JsonAllBranches
            ? session.messages.toList()
            : currentBranch(session);
    QList<std::uint64_t> questions;
    for (const ChatMessageEntity &message : exported) {
        if (message.role == QLatin1String("user"))
            questions.append(message.id);
    }
    attachments.byMessage = store.attachmentsOf(questions);
    if (attachments.byMessage.isEmpty())
        return attachments;
    if (format == ChatExport::Format::Markdown && !documentPath.isEmpty()) {
        attachments.folder = QFileInfo(attachmentFolderFor(documentPath)).fileName();
        attachments.fileNames = ChatExport::folderNames(attachments.byMessage);
    }
    if (format != ChatExport::Format::Markdown && withBytes) {
        for (const QList<AttachmentEntity> &files : std::as_const(attachments.byMessage)) {
            for (const AttachmentEntity &file : files) {
                if (const auto bytes = store.attachmentFiles().read(file.sha256))
                    attachments.bytes.insert(file.sha256, *bytes);
            }
        }
    }
    return attachments;
}

std::optional<QString> writeChatExport(ObjectBoxStore &store, const ChatSessionEntity &session,
                                       ChatExport::Format format, const QString &providerName,
                                       const QString &path, bool withBytes)
{
    ExportAttachments attachments;
    try {
        attachments = exportAttachments(store, session, format, path, withBytes);
    } catch (const std::exception &error) {
        return QStringLiteral("Could not read the chat's files: %1")
                .arg(QString::fromUtf8(error.what()));
    }
    if (!attachments.folder.isEmpty()) {
        const QString folder = attachmentFolderFor(path);
        if (!QDir().mkpath(folder))
            return QStringLiteral("Could not create the folder %1").arg(folder);
        for (const QList<AttachmentEntity> &files : std::as_const(attachments.byMessage)) {
            for (const AttachmentEntity &file : files) {
                const std::optional<QByteArray> bytes = store.attachmentFiles().read(file.sha256);
                if (!bytes)
                    return QStringLiteral("The file of %1 is missing from the data folder")
                            .arg(file.fileName);
                QSaveFile out(QDir(folder).filePath(attachments.fileNames.value(file.id)));
                if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size()
                    || !out.commit())
                    return QStringLiteral("Could not write %1: %2")
                            .arg(out.fileName(), out.errorString());
            }
        }
    }
    const QByteArray bytes = ChatExport::render(session, format, providerName, attachments);
    // Written whole or not at all: an existing file is replaced only by a complete export.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, out.errorString());
    return std::nullopt;
}

} // namespace orvanto
