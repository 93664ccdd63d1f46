#pragma once

#include "core/providers/base_ai_provider.h"
#include "core/utils/attachment_draft.h"
#include "infrastructure/storage/objectbox_entities.h"

#include <QHash>

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

class AttachmentFiles;

// The files of a question on their way from the input to the store and the wire.

// Why these files cannot go with a question to that model, as one sentence for the user: too
// many, one too large, empty, of a type no service reads, an image that cannot be read (or
// would take too much memory to), or a model that cannot read them. Nothing when they can. Read
// from the files' headers only: no image is decoded.
[[nodiscard]] std::optional<QString> attachmentsRefusal(const QList<AttachmentDraft> &drafts,
                                                        const QString &providerId,
                                                        const QString &model);

// Writes each file into the attachments folder (before any message names it) and describes it
// for the store, in order. Throws StoreError when a file cannot be written.
[[nodiscard]] QList<AttachmentEntity> stageAttachments(AttachmentFiles &files,
                                                       const QList<AttachmentDraft> &drafts);

// A file as the provider sends it, with what it adds to the prompt in tokens (an estimate by the
// service's own rule for images).
struct WireAttachment
{
    MessageAttachment attachment;
    std::int64_t tokens = 0;
};

// The stored file in the form the provider takes: an image scaled to the service's limits (kept
// beside the original once made), a PDF as it is or, for an endpoint, as its text, a text file
// as it is. Nothing when the file is missing or cannot be read, with the reason in `error`.
[[nodiscard]] std::optional<WireAttachment> wireAttachment(AttachmentFiles &files,
                                                           const AttachmentEntity &attachment,
                                                           const QString &providerId,
                                                           const QString &model,
                                                           QString *error = nullptr);

// The same for files not stored yet (a question being sent); prepared from their bytes.
[[nodiscard]] std::optional<WireAttachment> wireAttachment(const AttachmentDraft &draft,
                                                           const QString &providerId,
                                                           const QString &model,
                                                           QString *error = nullptr);

// The files of a question as the provider sends them, prepared on a worker thread (scaling a
// large image takes long enough to stall the window), and their tokens; or the first file's
// reason it cannot go.
struct PreparedAttachments
{
    QList<MessageAttachment> attachments;
    std::int64_t tokens = 0;
    std::optional<QString> error;
};
[[nodiscard]] QCoro::Task<PreparedAttachments> prepareAttachments(QList<AttachmentDraft> drafts,
                                                                  QString providerId,
                                                                  QString model);

// The prompt tokens the files would add, for the cost shown before sending (an estimate): images
// by the service's rule at the size they are sent, text by its length, PDFs by their pages.
[[nodiscard]] std::int64_t attachmentTokenEstimate(const QList<AttachmentDraft> &drafts,
                                                   const QString &providerId, const QString &model);

// What the stored files of each question add to a prompt, from what the store says of them alone
// (no file is read): images by their size, text by its length, PDFs by a page estimate from
// their size. For a cost shown before sending; an estimate.
[[nodiscard]] QHash<std::uint64_t, std::int64_t> storedAttachmentTokens(
        const QHash<std::uint64_t, QList<AttachmentEntity>> &stored, const QString &providerId,
        const QString &model);

// The history's user turns given their stored files, and the tokens those add; files that
// cannot be read any more are left out.
struct HistoryAttachments
{
    QHash<std::uint64_t, QList<MessageAttachment>> byMessage;
    QHash<std::uint64_t, std::int64_t> tokensByMessage;
};
[[nodiscard]] HistoryAttachments historyAttachments(
        AttachmentFiles &files, const QHash<std::uint64_t, QList<AttachmentEntity>> &stored,
        const QString &providerId, const QString &model);

} // namespace orvanto
