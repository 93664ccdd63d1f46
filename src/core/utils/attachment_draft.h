#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// A file the user has picked, dropped or pasted for the next question, held in memory until the
// question is sent (the store keeps its bytes from then on).
struct AttachmentDraft
{
    QString fileName;
    // As sniffed from the bytes and the name ("image/png", "application/pdf", "text/x-python").
    QString mimeType;
    QByteArray bytes;
};

// How a service is given an attachment: as an image, as a PDF document, or as text with its
// file name. Anything else is refused before it reaches a question.
enum class AttachmentKind {
    Image,
    Pdf,
    Text,
    Unsupported,
};

// Most attachments one question carries.
inline constexpr int kMaxAttachmentsPerMessage = 10;

// The type of a file from its first bytes and its name: the bytes win for images and PDFs, the
// name decides between text types; "application/octet-stream" when neither tells.
[[nodiscard]] QString sniffAttachmentMimeType(const QString &fileName, const QByteArray &bytes);

[[nodiscard]] AttachmentKind attachmentKind(const QString &mimeType);

// The largest file of that kind, in bytes (0 for Unsupported).
[[nodiscard]] std::int64_t attachmentSizeLimit(AttachmentKind kind);

// Why a file cannot be attached, as a sentence for the user ("photo.png is 31 MB; the limit is
// 20 MB", "archive.zip is not an image, a PDF or a text file"); nothing when it can.
[[nodiscard]] std::optional<QString> attachmentRefusal(const QString &fileName, std::int64_t size,
                                                       const QString &mimeType);

// Reads a file the user named into a draft, checking before reading it whole: a path that is not
// a regular file (a folder, a FIFO, a device) is refused without opening it, and a file beyond its
// kind's limit without reading more than its start. Nothing, with the reason in `error` ("photo.png
// is 31 MB; the limit is 20 MB"), when it cannot be attached.
[[nodiscard]] std::optional<AttachmentDraft> readAttachmentDraft(const QString &path,
                                                                 QString *error);

// A size as a person reads it: "512 bytes", "14 KB", "3.2 MB", "31 MB".
[[nodiscard]] QString attachmentSizeText(std::int64_t bytes);

} // namespace orvanto
