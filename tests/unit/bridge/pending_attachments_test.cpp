#include "presentation/bridge/pending_attachments.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvanto {
namespace {

QByteArray pngOf(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray pdfBytes
        = QByteArrayLiteral("%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");

// Files in a temporary folder, offered as a file dialog or a drop offers them.
class PendingAttachmentsTest : public ::testing::Test
{
protected:
    QUrl write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }
    // A file of that size on disk that takes no room: only its first bytes are written.
    QUrl writeSparse(const QString &name, const QByteArray &head, qint64 size)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        EXPECT_TRUE(file.resize(size));
        return QUrl::fromLocalFile(file.fileName());
    }
    bool waitReady()
    {
        return QTest::qWaitFor([&] { return !model.isLoading(); });
    }
    std::string refusal() const { return model.refusal().toStdString(); }
    QString role(int row, int role) const { return model.data(model.index(row), role).toString(); }

    QTemporaryDir dir;
    PendingAttachments model;
};

TEST_F(PendingAttachmentsTest, FilesOfEachKindBecomeRowsInTheOrderGivenAndGoInTheBatch)
{
    const QByteArray png = pngOf(1200, 600);
    const QByteArray text = QByteArrayLiteral("a,b\n1,2\n");
    const int added = model.addFiles({write(QStringLiteral("photo.png"), png),
                                      write(QStringLiteral("paper.pdf"), pdfBytes),
                                      write(QStringLiteral("data.csv"), text)});
    EXPECT_EQ(added, 3);
    // Rows at once, before anything is read; sent only once read.
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(role(0, PendingAttachments::NameRole), u"photo.png");
    EXPECT_EQ(role(1, PendingAttachments::SizeTextRole), attachmentSizeText(pdfBytes.size()));
    ASSERT_TRUE(waitReady());

    const struct
    {
        const char *name;
        const char *kind;
        const char *mimeType;
        QByteArray bytes;
    } expected[] = {{"photo.png", "image", "image/png", png},
                    {"paper.pdf", "pdf", "application/pdf", pdfBytes},
                    {"data.csv", "text", "text/csv", text}};
    const PendingAttachments::Batch batch = model.readyBatch();
    ASSERT_EQ(batch.drafts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(role(i, PendingAttachments::KindRole), QLatin1String(expected[i].kind));
        EXPECT_TRUE(model.data(model.index(i), PendingAttachments::ReadyRole).toBool());
        EXPECT_EQ(batch.drafts[i].fileName, QLatin1String(expected[i].name));
        EXPECT_EQ(batch.drafts[i].mimeType, QLatin1String(expected[i].mimeType));
        EXPECT_EQ(batch.drafts[i].bytes, expected[i].bytes) << expected[i].name;
    }
    EXPECT_EQ(refusal(), "");

    // The image alone has a thumbnail, small and of the image's shape.
    EXPECT_TRUE(role(1, PendingAttachments::ThumbnailRole).isEmpty());
    const QString thumbnail = role(0, PendingAttachments::ThumbnailRole);
    ASSERT_TRUE(thumbnail.startsWith(u"data:image/jpeg;base64,"));
    const QImage small
            = QImage::fromData(QByteArray::fromBase64(thumbnail.section(u',', 1).toLatin1()));
    EXPECT_EQ(small.size(), QSize(256, 128));
}

// Refused at once, from the size on disk and the first bytes: a file over its limit is never
// read, so the refusal is there before the event loop has run.
TEST_F(PendingAttachmentsTest, RefusedFilesGiveTheirReasonAtOnceAndBecomeNoRow)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("screens")));
    const struct
    {
        QUrl url;
        const char *reason;
    } cases[] = {
            {writeSparse(QStringLiteral("photo.png"), pngOf(4, 4), 31 * 1024 * 1024),
             "photo.png is 31 MB; the limit is 20 MB"},
            {writeSparse(QStringLiteral("huge.pdf"), pdfBytes, 4LL * 1024 * 1024 * 1024),
             "huge.pdf is 4096 MB; the limit is 20 MB"},
            {write(QStringLiteral("notes.txt"), QByteArray(3 * 1024 * 1024 + 1, 'n')),
             "notes.txt is 3.0 MB; the limit is 2.0 MB"},
            {write(QStringLiteral("archive.zip"), QByteArrayLiteral("PK\x03\x04rest")),
             "archive.zip is not an image, a PDF or a text file"},
            {write(QStringLiteral("empty.txt"), {}), "empty.txt is empty"},
            {QUrl::fromLocalFile(dir.filePath(QStringLiteral("screens"))),
             "screens is a folder; attach the files in it instead"},
            {QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))),
             "gone.png was not found"},
            {QUrl(QStringLiteral("https://example.com/cat.png")),
             "cat.png is not a file on this computer"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model.addFiles({c.url}), 0);
        EXPECT_EQ(refusal(), c.reason);
        EXPECT_EQ(model.count(), 0);
        EXPECT_FALSE(model.isLoading());
    }

    // Several at once: the good one is added, each refused one has its line.
    model.addFiles({cases[3].url, write(QStringLiteral("ok.md"), "# ok\n"), cases[4].url});
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(refusal(), "archive.zip is not an image, a PDF or a text file\nempty.txt is empty");
    // The next add starts with a clean slate.
    model.addFiles({write(QStringLiteral("more.md"), "# more\n")});
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(model.count(), 2);
}

#ifdef Q_OS_UNIX
// A pipe would block the read until someone writes to it, also behind a link; a link to a file is
// that file.
TEST_F(PendingAttachmentsTest, APipeIsRefusedWithoutBeingOpenedAndALinkIsFollowed)
{
    const QString path = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(model.addFiles({QUrl::fromLocalFile(path)}), 0);
    EXPECT_EQ(refusal(), "pipe.txt is not a regular file");
    const QString pipeLink = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(QFile::link(path, pipeLink));
    EXPECT_EQ(model.addFiles({QUrl::fromLocalFile(pipeLink)}), 0);
    EXPECT_EQ(refusal(), "log.txt is not a regular file");

    const QString fileLink = dir.filePath(QStringLiteral("latest.md"));
    ASSERT_TRUE(
            QFile::link(write(QStringLiteral("notes.md"), "# Notes\n").toLocalFile(), fileLink));
    EXPECT_EQ(model.addFiles({QUrl::fromLocalFile(fileLink)}), 1);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(model.readyBatch().drafts.at(0).bytes, "# Notes\n");
}
#endif

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims another size, its checksum made to match.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = pngOf(8, 8);
    // Signature (8), chunk length (4), then "IHDR" and its 13 bytes at 12..29, the CRC at 29.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    const quint32 crc = crc32Of(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Images that cannot be decoded whole are still attached (the service may read them, and the
// layer below decides); they only have no thumbnail, and nothing is allocated for their claims.
TEST_F(PendingAttachmentsTest, AHostileImageIsAttachedWithoutAThumbnailOrAHugeAllocation)
{
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG");
    const QByteArray truncated = jpeg.left(jpeg.size() / 3);

    model.addFiles({write(QStringLiteral("giant.png"), pngClaiming(100000, 100000)),
                    write(QStringLiteral("cut.jpg"), truncated)});
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(role(0, PendingAttachments::ThumbnailRole), QString());
    EXPECT_EQ(model.readyBatch().drafts.at(0).mimeType, u"image/png");
    EXPECT_EQ(model.readyBatch().drafts.at(1).bytes, truncated);
}

TEST_F(PendingAttachmentsTest, TakesAtMostTheMessagesLimitAndSaysWhatWasLeftOut)
{
    QList<QUrl> urls;
    for (int i = 1; i <= kMaxAttachmentsPerMessage + 2; ++i)
        urls.append(write(QStringLiteral("f%1.txt").arg(i), "x\n"));
    EXPECT_EQ(model.addFiles(urls), kMaxAttachmentsPerMessage);
    EXPECT_EQ(model.count(), kMaxAttachmentsPerMessage);
    EXPECT_EQ(refusal(),
              "A message takes at most 10 attachments; f11.txt and 1 more were not added");
    model.addImage(QImage(8, 8, QImage::Format_RGB32), QStringLiteral("Pasted image.png"));
    EXPECT_EQ(refusal(), "A message takes at most 10 attachments; Pasted image.png was not added");
    EXPECT_EQ(model.count(), kMaxAttachmentsPerMessage);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(role(kMaxAttachmentsPerMessage - 1, PendingAttachments::NameRole), u"f10.txt");
}

// A row removed keeps the others' order; one removed while it is read stays removed, and a send
// removes only what it took.
TEST_F(PendingAttachmentsTest, RemoveAndSendLeaveTheOtherRowsInOrder)
{
    model.addFiles({write(QStringLiteral("a.txt"), "a"), write(QStringLiteral("b.txt"), "b"),
                    write(QStringLiteral("c.txt"), "c")});
    model.remove(1);
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(role(0, PendingAttachments::NameRole), u"a.txt");
    EXPECT_EQ(role(1, PendingAttachments::NameRole), u"c.txt");
    model.remove(7);
    model.remove(-1);
    EXPECT_EQ(model.count(), 2);

    const PendingAttachments::Batch batch = model.readyBatch();
    model.addFiles({write(QStringLiteral("later.txt"), "later")});
    model.removeSent(batch.ids);
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(role(0, PendingAttachments::NameRole), u"later.txt");
}

TEST_F(PendingAttachmentsTest, PastedDataBecomesAnImageOrFilesAndTextIsLeftToTheField)
{
    QImage screenshot(1920, 1080, QImage::Format_ARGB32);
    screenshot.fill(QColor(20, 40, 200, 128));
    QMimeData image;
    image.setImageData(screenshot);
    ASSERT_TRUE(model.addMimeData(image));
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(role(0, PendingAttachments::NameRole), u"Pasted image.png");
    EXPECT_EQ(role(0, PendingAttachments::SizeTextRole), QString());
    ASSERT_TRUE(waitReady());
    PendingAttachments::Batch batch = model.readyBatch();
    ASSERT_EQ(batch.drafts.size(), 1);
    EXPECT_EQ(batch.drafts[0].mimeType, u"image/png");
    EXPECT_EQ(QImage::fromData(batch.drafts[0].bytes).size(), screenshot.size());
    EXPECT_EQ(role(0, PendingAttachments::SizeTextRole),
              attachmentSizeText(batch.drafts[0].bytes.size()));
    // Transparent parts stay transparent in the thumbnail.
    EXPECT_TRUE(role(0, PendingAttachments::ThumbnailRole).startsWith(u"data:image/png;base64,"));

    QMimeData files;
    files.setUrls({write(QStringLiteral("report.pdf"), pdfBytes),
                   QUrl(QStringLiteral("https://example.com/"))});
    ASSERT_TRUE(model.addMimeData(files));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(refusal(), "https://example.com/ is not a file on this computer");

    // A copied link, text, or spreadsheet cells with their picture: all go to the field.
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QMimeData cells;
    cells.setText(QStringLiteral("1\t2"));
    cells.setImageData(QImage(40, 20, QImage::Format_RGB32));
    for (const QMimeData *data : {&link, &text, &cells})
        EXPECT_FALSE(model.addMimeData(*data));
    EXPECT_EQ(model.count(), 2);
}

// Through the system clipboard, as Ctrl+V reads it.
TEST_F(PendingAttachmentsTest, PasteFromClipboardTakesAnImageButNotText)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(QStringLiteral("just text"));
    EXPECT_FALSE(model.pasteFromClipboard());
    EXPECT_EQ(model.count(), 0);

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    clipboard->setImage(image);
    ASSERT_TRUE(model.pasteFromClipboard());
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(QImage::fromData(model.readyBatch().drafts[0].bytes).size(), QSize(64, 48));
}

// A pasted image whose PNG passes the limit is refused once it is made.
TEST_F(PendingAttachmentsTest, APastedImageOverTheLimitIsRefusedOnceEncoded)
{
    // Noise does not compress: 3000 × 2400 pixels make a PNG of about 21 MB.
    QImage noise(3000, 2400, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    model.addImage(noise, QStringLiteral("Pasted image.png"));
    EXPECT_EQ(model.count(), 1);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(model.count(), 0);
    EXPECT_TRUE(model.refusal().startsWith(u"Pasted image.png is "));
    EXPECT_TRUE(model.refusal().endsWith(u"; the limit is 20 MB"));
}

} // namespace
} // namespace orvanto
