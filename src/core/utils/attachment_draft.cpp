#include "core/utils/attachment_draft.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringDecoder>

namespace orvanto {

namespace {

constexpr std::int64_t kMegabyte = 1024 * 1024;

bool startsWith(const QByteArray &bytes, const char *prefix)
{
    return bytes.startsWith(QByteArray(prefix));
}

// Image and PDF signatures: a renamed file must not change how it is sent.
QString sniffedBinaryType(const QByteArray &bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (startsWith(bytes, "\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return QStringLiteral("image/gif");
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    if (startsWith(bytes, "%PDF-"))
        return QStringLiteral("application/pdf");
    return {};
}

// Source files whose names the shared MIME database does not call text on every platform.
bool isSourceSuffix(const QString &suffix)
{
    static const QStringList suffixes
            = {"c",    "h",   "cc",   "cpp",   "cxx", "hpp", "hh",  "cs",   "go",    "java",
               "kt",   "js",  "mjs",  "cjs",   "ts",  "tsx", "jsx", "py",   "rb",    "rs",
               "php",  "sh",  "bash", "zsh",   "ps1", "sql", "css", "scss", "html",  "htm",
               "xml",  "yml", "yaml", "toml",  "ini", "cfg", "md",  "txt",  "csv",   "tsv",
               "json", "log", "qml",  "swift", "lua", "pl",  "r",   "m",    "scala", "dart"};
    return suffixes.contains(suffix.toLower());
}

// Text that is valid UTF-8 and holds no NUL byte: a binary file named .txt is not sent as text.
bool looksLikeText(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(64 * 1024);
    if (head.contains('\0'))
        return false;
    // A stateful decoder keeps a sequence cut at the end of the window without calling it an error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString decoded = decoder(head);
    return !decoder.hasError();
}

} // namespace

QString sniffAttachmentMimeType(const QString &fileName, const QByteArray &bytes)
{
    if (const QString binary = sniffedBinaryType(bytes); !binary.isEmpty())
        return binary;
    const QMimeDatabase database;
    const QMimeType byName = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const bool textByName = byName.inherits(QStringLiteral("text/plain"))
            || byName.name() == QLatin1String("application/json")
            || isSourceSuffix(QFileInfo(fileName).suffix());
    if (textByName && looksLikeText(bytes)) {
        if (attachmentKind(byName.name()) == AttachmentKind::Text)
            return byName.name();
        return QStringLiteral("text/plain");
    }
    return QStringLiteral("application/octet-stream");
}

AttachmentKind attachmentKind(const QString &mimeType)
{
    static const QStringList images = {"image/png", "image/jpeg", "image/gif", "image/webp"};
    if (images.contains(mimeType))
        return AttachmentKind::Image;
    if (mimeType == QLatin1String("application/pdf"))
        return AttachmentKind::Pdf;
    static const QStringList textLike
            = {"application/json",          "application/xml",    "application/javascript",
               "application/x-shellscript", "application/x-yaml", "application/yaml",
               "application/sql",           "application/toml",   "application/x-php",
               "application/x-perl",        "application/x-ruby", "application/typescript"};
    if (mimeType.startsWith(QLatin1String("text/")) || textLike.contains(mimeType)
        || mimeType.endsWith(QLatin1String("+xml")) || mimeType.endsWith(QLatin1String("+json")))
        return AttachmentKind::Text;
    return AttachmentKind::Unsupported;
}

std::int64_t attachmentSizeLimit(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return 20 * kMegabyte;
    case AttachmentKind::Pdf:
        return 20 * kMegabyte;
    case AttachmentKind::Text:
        return 2 * kMegabyte;
    case AttachmentKind::Unsupported:
        break;
    }
    return 0;
}

std::optional<AttachmentDraft> readAttachmentDraft(const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) -> std::optional<AttachmentDraft> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return fail(QStringLiteral("%1 does not exist").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a regular file").arg(name));
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString()));
    const std::int64_t size = file.size();
    const QByteArray head = file.read(64 * 1024);
    const QString mimeType = sniffAttachmentMimeType(name, head);
    if (const auto refusal = attachmentRefusal(name, size, mimeType))
        return fail(*refusal);
    QByteArray bytes = head + file.readAll();
    if (bytes.size() != size)
        return fail(QStringLiteral("%1 changed while it was read").arg(name));
    return AttachmentDraft{name, mimeType, std::move(bytes)};
}

QString attachmentSizeText(std::int64_t bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < kMegabyte)
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    const double megabytes = double(bytes) / double(kMegabyte);
    if (megabytes < 10)
        return QStringLiteral("%1 MB").arg(megabytes, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(qRound64(megabytes));
}

std::optional<QString> attachmentRefusal(const QString &fileName, std::int64_t size,
                                         const QString &mimeType)
{
    const AttachmentKind kind = attachmentKind(mimeType);
    if (kind == AttachmentKind::Unsupported)
        return QStringLiteral("%1 is not an image, a PDF or a text file").arg(fileName);
    if (size == 0)
        return QStringLiteral("%1 is empty").arg(fileName);
    const std::int64_t limit = attachmentSizeLimit(kind);
    if (size > limit) {
        return QStringLiteral("%1 is %2; the limit is %3")
                .arg(fileName, attachmentSizeText(size), attachmentSizeText(limit));
    }
    return std::nullopt;
}

} // namespace orvanto
