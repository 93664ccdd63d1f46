#include "core/utils/attachment_draft.h"

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

const QByteArray kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const QByteArray kPdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");

TEST(AttachmentDraft, TheBytesDecideImagesAndPdfsTheNameDecidesText)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *mime;
        AttachmentKind kind;
    };
    const Case cases[] = {
            {"photo.png", kPng, "image/png", AttachmentKind::Image},
            // A screenshot saved without its extension, and a PDF given a wrong one.
            {"clipboard", kPng, "image/png", AttachmentKind::Image},
            {"report.txt", kPdf, "application/pdf", AttachmentKind::Pdf},
            {"GIF.gif", QByteArray("GIF89a\x01\0\x01\0", 10), "image/gif", AttachmentKind::Image},
            {"a.webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp",
             AttachmentKind::Image},
            {"main.py", "print('hi')\n", nullptr, AttachmentKind::Text},
            // ".ts" is also a video container name; the text inside decides.
            {"index.ts", "export const a = 1;\n", nullptr, AttachmentKind::Text},
            {"data.json", "{\"a\": 1}", "application/json", AttachmentKind::Text},
            {"notes.md", "# Title\n", nullptr, AttachmentKind::Text},
            {"utf8.txt", "gr\xc3\xbc\xc3\x9f dich\n", "text/plain", AttachmentKind::Text},
            // Binary bytes under a text name, and bytes nobody can tell.
            {"fake.txt", QByteArray("ab\0cd", 5), "application/octet-stream",
             AttachmentKind::Unsupported},
            {"latin1.txt", "gr\xfc\xdf", "application/octet-stream", AttachmentKind::Unsupported},
            {"archive.zip", QByteArray("PK\x03\x04", 4), "application/octet-stream",
             AttachmentKind::Unsupported},
    };
    for (const Case &c : cases) {
        const QString mime = sniffAttachmentMimeType(QString::fromUtf8(c.name), c.bytes);
        if (c.mime) {
            EXPECT_EQ(mime, QString::fromLatin1(c.mime)) << c.name;
        }
        EXPECT_EQ(attachmentKind(mime), c.kind) << c.name << " sniffed as " << mime.toStdString();
    }
}

TEST(AttachmentDraft, RefusalsNameTheFileItsSizeAndTheLimit)
{
    constexpr std::int64_t mb = 1024 * 1024;
    EXPECT_EQ(attachmentRefusal("photo.png", 31 * mb, "image/png"),
              QStringLiteral("photo.png is 31 MB; the limit is 20 MB"));
    EXPECT_EQ(attachmentRefusal("big.log", 2 * mb + 1, "text/plain"),
              QStringLiteral("big.log is 2.0 MB; the limit is 2.0 MB"));
    EXPECT_EQ(attachmentRefusal("archive.zip", 10, "application/octet-stream"),
              QStringLiteral("archive.zip is not an image, a PDF or a text file"));
    EXPECT_EQ(attachmentRefusal("empty.txt", 0, "text/plain"),
              QStringLiteral("empty.txt is empty"));
    // Exactly at the limit is allowed.
    EXPECT_EQ(attachmentRefusal("edge.png", 20 * mb, "image/png"), std::nullopt);
    EXPECT_EQ(attachmentRefusal("doc.pdf", 3 * mb, "application/pdf"), std::nullopt);
}

} // namespace
