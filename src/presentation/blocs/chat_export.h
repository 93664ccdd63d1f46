#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvanto {

// A chat taken out of the program: as Markdown for people (title, provider and model, each
// message with its author, time and cost) or as JSON with every stored field, for programs. Both
// hold the branch on screen; JSON can hold every branch instead, each message naming the one it
// follows ("parentId", 0 for the first of a branch) and how many alternatives it has.
// `providerName` is what a person calls the chat's provider (an endpoint's own name); empty means
// its id. The Markdown names the provider by it, the JSON keeps the id and adds the name.
// The files of the exported chat's questions.
struct ExportAttachments
{
    QHash<std::uint64_t, QList<AttachmentEntity>> byMessage;
    // Markdown: the folder beside the document that holds the files, as the links name it, and
    // each file's name in it by attachment id; without a folder the files are only named.
    QString folder;
    QHash<std::uint64_t, QString> fileNames;
    // JSON: each file's bytes, by checksum, when they go along ("data", base64).
    QHash<QString, QByteArray> bytes;
};

class ChatExport
{
public:
    enum class Format { Markdown, Json, JsonAllBranches };

    [[nodiscard]] static QString toMarkdown(const ChatSessionEntity &session,
                                            const QString &providerName = {},
                                            const ExportAttachments &attachments = {});
    [[nodiscard]] static QByteArray toJson(const ChatSessionEntity &session,
                                           const QString &providerName = {},
                                           const ExportAttachments &attachments = {},
                                           bool allBranches = false);
    [[nodiscard]] static QByteArray render(const ChatSessionEntity &session, Format format,
                                           const QString &providerName = {},
                                           const ExportAttachments &attachments = {});

    // A name for each file in the folder of a Markdown export: its own name, made safe, with
    // " (2)", " (3)" before the suffix when two different files share it.
    [[nodiscard]] static QHash<std::uint64_t, QString> folderNames(
            const QHash<std::uint64_t, QList<AttachmentEntity>> &byMessage);

    // "md", "json" or "json-branches" (also "markdown"); nothing for any other text.
    [[nodiscard]] static std::optional<Format> formatNamed(const QString &name);
    // The file name a save dialog proposes: the title made safe for file systems.
    [[nodiscard]] static QString suggestedFileName(const ChatSessionEntity &session, Format format);
};

} // namespace orvanto
