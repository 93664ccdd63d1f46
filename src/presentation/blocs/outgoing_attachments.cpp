/*
 * Checks the files of a new message, stores them, and turns drafts and stored files into the bytes
 * and token counts that go to a provider. The conversion itself is in prepare: prepareAttachments
 * reaches it from drafts on a worker thread and keeps nothing on disk, while historyAttachments
 * reaches it from stored files through the other wireAttachment, which first looks for a copy kept
 * by an earlier call. Those copies are found by name alone, so the code that writes them and the
 * code that reads them must build the same names. The two estimate functions count tokens without
 * preparing any file.
 */
#include "presentation/blocs/outgoing_attachments.h"

#include "core/utils/attachment_support.h"
#include "core/utils/cost_estimator.h"
#include "infrastructure/media/image_preparation.h"
#include "infrastructure/media/pdf_text.h"
#include "infrastructure/storage/attachment_files.h"

#include <QFile>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace orvanto {

namespace {

// Decides how a PDF travels: for these ids it is sent as plain text read out of it, for the others
// as the file itself.
bool isEndpoint(const QString &providerId)
{
    return providerId.startsWith(QLatin1String("custom-"));
}

// Claude scales anything beyond 1,568 px itself; the others take OpenAI's high-detail sizes.
PixelSize limitsFor(const QString &providerId)
{
    if (providerId == u"anthropic")
        return {1568, 1568};
    return {kImageLongSide, kImageShortSide};
}

// The limits are part of the name, so providers with equal limits share one copy, and a copy made
// for other limits is not picked up. For "anthropic" and "png" this gives "wire-1568x1568.png".
QString wireSuffix(const QString &providerId, const char *extension)
{
    const PixelSize limits = limitsFor(providerId);
    return QStringLiteral("wire-%1x%2.%3")
            .arg(limits.width)
            .arg(limits.height)
            .arg(QLatin1String(extension));
}

// Returns nothing on failure, with the reason in `error` if the caller passed one. `files` may be
// null, and then no copy is kept and `checksum` is not used.
std::optional<WireAttachment> prepare(const QString &fileName, const QString &mimeType,
                                      const QByteArray &bytes, const QString &providerId,
                                      const QString &model, QString *error, AttachmentFiles *files,
                                      const QString &checksum)
{
    WireAttachment wire;
    wire.attachment.fileName = fileName;
    switch (attachmentKind(mimeType)) {
    case AttachmentKind::Image: {
        const PixelSize limits = limitsFor(providerId);
        const PreparedImage image
                = prepareImage(fileName, bytes, mimeType, limits.width, limits.height);
        if (!image.error.isEmpty()) {
            if (error)
                *error = image.error;
            return std::nullopt;
        }
        wire.attachment.mimeType = image.mimeType;
        wire.attachment.bytes = image.bytes;
        wire.tokens = imageTokenEstimate(providerId, model, image.size);
        // An image that was not re-encoded gets no copy; wireAttachment then reads the original
        // again and comes back here.
        if (files && image.reencoded) {
            try {
                // wireAttachment later takes the MIME type from this extension, so it has to match
                // the bytes.
                files->storeDerived(
                        checksum,
                        wireSuffix(providerId, image.mimeType == u"image/jpeg" ? "jpg" : "png"),
                        image.bytes);
            } catch (const StoreError &) {
                // Made again next time.
            }
        }
        return wire;
    }
    case AttachmentKind::Pdf:
        // Holds for a PDF sent as a file; it is replaced below when the text goes out instead.
        wire.tokens = pdfTokenEstimate(providerId, bytes);
        if (isEndpoint(providerId)) {
            QString why;
            const std::optional<QString> text = pdfText(bytes, &why);
            if (!text) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(fileName, why);
                return std::nullopt;
            }
            wire.attachment.mimeType = QStringLiteral("text/plain");
            wire.attachment.bytes = text->toUtf8();
            wire.tokens = CostEstimator::estimateTokens(*text);
            if (files) {
                try {
                    files->storeDerived(checksum, QStringLiteral("text.txt"),
                                        wire.attachment.bytes);
                } catch (const StoreError &) {
                    // Read out again next time.
                }
            }
            return wire;
        }
        wire.attachment.mimeType = mimeType;
        wire.attachment.bytes = bytes;
        return wire;
    case AttachmentKind::Text:
        wire.attachment.mimeType = mimeType;
        wire.attachment.bytes = bytes;
        // Decoded only for the count; the bytes themselves go out unchanged.
        wire.tokens = CostEstimator::estimateTokens(QString::fromUtf8(bytes));
        return wire;
    case AttachmentKind::Unsupported:
        break;
    }
    if (error)
        *error = QStringLiteral("%1 is not an image, a PDF or a text file").arg(fileName);
    return std::nullopt;
}

} // namespace

// Returns the first reason found not to send the files, or nothing when they are accepted. The
// general check of each file comes before its image header is read.
std::optional<QString> attachmentsRefusal(const QList<AttachmentDraft> &drafts,
                                          const QString &providerId, const QString &model)
{
    if (drafts.size() > kMaxAttachmentsPerMessage)
        return QStringLiteral("A message can carry at most %1 files")
                .arg(kMaxAttachmentsPerMessage);
    QList<AttachmentKind> kinds;
    for (const AttachmentDraft &draft : drafts) {
        if (const auto refusal
            = attachmentRefusal(draft.fileName, draft.bytes.size(), draft.mimeType))
            return refusal;
        const AttachmentKind kind = attachmentKind(draft.mimeType);
        if (kind == AttachmentKind::Image) {
            const ImageHeader header = readImageHeader(draft.fileName, draft.bytes);
            if (!header.error.isEmpty())
                return header.error;
        }
        kinds.append(kind);
    }
    // Asked after the loop because it needs the kinds of all the files together.
    return attachmentRefusalForModel(providerId, model, kinds, pdfTextAvailable());
}

// The bytes go into the store here, but the entities are only returned; saving them is left to the
// caller.
QList<AttachmentEntity> stageAttachments(AttachmentFiles &files,
                                         const QList<AttachmentDraft> &drafts)
{
    QList<AttachmentEntity> staged;
    for (qsizetype i = 0; i < drafts.size(); ++i) {
        const AttachmentDraft &draft = drafts.at(i);
        AttachmentEntity entity;
        entity.fileName = draft.fileName;
        entity.mimeType = draft.mimeType;
        entity.size = draft.bytes.size();
        entity.sha256 = files.store(draft.bytes);
        // Keeps the order in which the user's files were given.
        entity.position = i;
        // The size is kept so that later token estimates need not open the image.
        if (attachmentKind(draft.mimeType) == AttachmentKind::Image) {
            const ImageHeader header = readImageHeader(draft.fileName, draft.bytes);
            entity.width = header.size.width;
            entity.height = header.size.height;
        }
        staged.append(entity);
    }
    return staged;
}

// Looks for a kept copy first and reads the original only when there is none to use. A copy can
// therefore still be sent when the original is gone.
std::optional<WireAttachment> wireAttachment(AttachmentFiles &files,
                                             const AttachmentEntity &attachment,
                                             const QString &providerId, const QString &model,
                                             QString *error)
{
    if (attachmentKind(attachment.mimeType) == AttachmentKind::Image) {
        // Scaled once, then read from beside the original.
        for (const auto &[extension, mime] :
             {std::pair{"png", "image/png"}, std::pair{"jpg", "image/jpeg"}}) {
            QFile derived(files.derivedPath(attachment.sha256, wireSuffix(providerId, extension)));
            if (derived.open(QIODevice::ReadOnly)) {
                WireAttachment wire;
                wire.attachment = {attachment.fileName, QLatin1String(mime), derived.readAll()};
                const PixelSize limits = limitsFor(providerId);
                // Worked out from the original's stored size, so the copy need not be decoded to
                // count it.
                wire.tokens = imageTokenEstimate(
                        providerId, model,
                        fitImageLimits({int(attachment.width), int(attachment.height)},
                                       limits.width, limits.height));
                // An empty copy is passed over: the other extension is tried next, then the
                // original.
                if (!wire.attachment.bytes.isEmpty())
                    return wire;
            }
        }
    }
    if (attachmentKind(attachment.mimeType) == AttachmentKind::Pdf && isEndpoint(providerId)) {
        // Its text, read out once and kept beside it.
        QFile derived(files.derivedPath(attachment.sha256, QStringLiteral("text.txt")));
        if (derived.open(QIODevice::ReadOnly)) {
            WireAttachment wire;
            wire.attachment
                    = {attachment.fileName, QStringLiteral("text/plain"), derived.readAll()};
            wire.tokens = CostEstimator::estimateTokens(QString::fromUtf8(wire.attachment.bytes));
            return wire;
        }
    }
    const std::optional<QByteArray> bytes = files.read(attachment.sha256);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("The file of %1 is missing from the attachments folder")
                             .arg(attachment.fileName);
        return std::nullopt;
    }
    // Handing on the store and checksum lets prepare keep its result for the next call.
    return prepare(attachment.fileName, attachment.mimeType, *bytes, providerId, model, error,
                   &files, attachment.sha256);
}

std::optional<WireAttachment> wireAttachment(const AttachmentDraft &draft,
                                             const QString &providerId, const QString &model,
                                             QString *error)
{
    return prepare(draft.fileName, draft.mimeType, draft.bytes, providerId, model, error, nullptr,
                   {});
}

// The parameters are taken by value because the coroutine outlives the call that started it, and
// references could dangle across the co_await.
QCoro::Task<PreparedAttachments> prepareAttachments(QList<AttachmentDraft> drafts,
                                                    QString providerId, QString model)
{
    // Shared by the worker, which fills it, and this coroutine, which reads it only after the
    // worker has finished, so no lock is needed.
    auto prepared = std::make_shared<PreparedAttachments>();
    // Waited for before it is deleted, also when the program ends while it works.
    const auto joined = [](QThread *thread) {
        // Destroying a QThread that still runs aborts the program. The wait blocks whichever
        // thread drops the coroutine.
        thread->wait();
        delete thread;
    };
    std::unique_ptr<QThread, decltype(joined)> worker(
            QThread::create([prepared, drafts, providerId, model] {
                for (const AttachmentDraft &draft : drafts) {
                    QString why;
                    if (const auto wire = wireAttachment(draft, providerId, model, &why)) {
                        prepared->attachments.append(wire->attachment);
                        prepared->tokens += wire->tokens;
                    } else {
                        // The first failure ends the work. Files prepared before it stay in the
                        // result, so a caller has to look at `error` before using the list.
                        prepared->error = why;
                        return;
                    }
                }
            }),
            joined);
    // QThread::finished is a private signal, which QCoro's signal awaiter mishandles; the
    // worker's end is handed on as a public one, in this thread.
    const auto done = std::make_shared<StreamCancellation>();
    // Connected before the start, so that a worker that ends at once is not missed. With `done` as
    // the context object the call is queued to its thread rather than run in the worker.
    QObject::connect(worker.get(), &QThread::finished, done.get(), [done] { done->cancel(); });
    worker->start();
    // The signal is not sent twice, so waiting after it has gone out would never end.
    if (!done->isCancelled())
        co_await qCoro(done.get(), &StreamCancellation::cancelled);
    co_return std::move(*prepared);
}

std::int64_t attachmentTokenEstimate(const QList<AttachmentDraft> &drafts,
                                     const QString &providerId, const QString &model)
{
    std::int64_t tokens = 0;
    for (const AttachmentDraft &draft : drafts) {
        switch (attachmentKind(draft.mimeType)) {
        case AttachmentKind::Image: {
            const ImageHeader header = readImageHeader(draft.fileName, draft.bytes);
            const PixelSize limits = limitsFor(providerId);
            // Counted at the size the image has after scaling, not at the size of the draft.
            tokens += imageTokenEstimate(providerId, model,
                                         fitImageLimits(header.size, limits.width, limits.height));
            break;
        }
        case AttachmentKind::Pdf:
            tokens += pdfTokenEstimate(providerId, draft.bytes);
            break;
        case AttachmentKind::Text:
            tokens += CostEstimator::estimateTokens(QString::fromUtf8(draft.bytes));
            break;
        case AttachmentKind::Unsupported:
            break;
        }
    }
    return tokens;
}

// Works from the stored type, size and dimensions alone and opens no file, so it stays cheap for a
// long chat. The figures for PDFs and text are rougher than those that prepare gives.
QHash<std::uint64_t, std::int64_t> storedAttachmentTokens(
        const QHash<std::uint64_t, QList<AttachmentEntity>> &stored, const QString &providerId,
        const QString &model)
{
    QHash<std::uint64_t, std::int64_t> tokens;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        std::int64_t sum = 0;
        for (const AttachmentEntity &attachment : it.value()) {
            switch (attachmentKind(attachment.mimeType)) {
            case AttachmentKind::Image: {
                const PixelSize limits = limitsFor(providerId);
                sum += imageTokenEstimate(
                        providerId, model,
                        fitImageLimits({int(attachment.width), int(attachment.height)},
                                       limits.width, limits.height));
                break;
            }
            case AttachmentKind::Pdf: {
                // About 50 KB a page, as PDFs of text and a few figures go.
                const std::int64_t pages = std::max<std::int64_t>(1, attachment.size / 50'000);
                sum += pages * (providerId == u"gemini" ? 258 : 1000);
                break;
            }
            case AttachmentKind::Text:
                // Four bytes a token, rounded up: 10 bytes give 3 and an empty file gives 0.
                sum += (attachment.size + 3) / 4;
                break;
            case AttachmentKind::Unsupported:
                break;
            }
        }
        tokens.insert(it.key(), sum);
    }
    return tokens;
}

// A file that cannot be prepared is left out without a report, and its tokens with it, so one
// missing file does not hold up the chat. The two maps have the same keys, and a message whose
// files all failed keeps an empty list and a count of 0.
HistoryAttachments historyAttachments(AttachmentFiles &files,
                                      const QHash<std::uint64_t, QList<AttachmentEntity>> &stored,
                                      const QString &providerId, const QString &model)
{
    HistoryAttachments history;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QList<MessageAttachment> sent;
        std::int64_t tokens = 0;
        for (const AttachmentEntity &attachment : it.value()) {
            if (const auto wire = wireAttachment(files, attachment, providerId, model)) {
                sent.append(wire->attachment);
                tokens += wire->tokens;
            }
        }
        history.byMessage.insert(it.key(), sent);
        history.tokensByMessage.insert(it.key(), tokens);
    }
    return history;
}

} // namespace orvanto
