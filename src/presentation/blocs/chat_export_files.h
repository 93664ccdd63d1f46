#pragma once

#include "presentation/blocs/chat_export.h"

#include <QString>

#include <optional>

namespace orvanto {

class ObjectBoxStore;

// The chat's files as an export takes them along, read from the store.
// Markdown to a file: the files go into a folder beside it ("<name> files") and the document
// links them; `folderPath` empty (standard output) names them only. JSON: each file's name, type,
// size and checksum, and with `withBytes` the bytes too. Throws StoreError when the store cannot
// be read.
[[nodiscard]] ExportAttachments exportAttachments(ObjectBoxStore &store,
                                                  const ChatSessionEntity &session,
                                                  ChatExport::Format format,
                                                  const QString &documentPath, bool withBytes);

// The folder beside a Markdown export that holds its files: "notes.md" → "notes files".
[[nodiscard]] QString attachmentFolderFor(const QString &documentPath);

// Writes the chat to `path` whole or not at all, and for Markdown the files of its questions
// into the folder beside it. The reason, for the user, when it could not.
[[nodiscard]] std::optional<QString> writeChatExport(ObjectBoxStore &store,
                                                     const ChatSessionEntity &session,
                                                     ChatExport::Format format,
                                                     const QString &providerName,
                                                     const QString &path, bool withBytes = false);

} // namespace orvanto
