// Attached images as the services get them: scaled at the limits, left alone when they fit, and
// hostile files refused without decoding them.
#include "infrastructure/media/image_preparation.h"
#include "infrastructure/media/pdf_text.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image));
    return bytes;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encoded(image, "png");
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ORVANTO_FIXTURES_DIR "/attachments/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes);
}

std::uint32_t crc32(const QByteArray &bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= std::uint8_t(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid small PNG whose header claims another size (with a correct checksum, so only the size
// gives it away): the shape of a decompression bomb.
QByteArray pngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray bytes = png(8, 8);
    const qsizetype ihdr = bytes.indexOf("IHDR");
    const auto put32 = [&](qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put32(ihdr + 4, width);
    put32(ihdr + 8, height);
    put32(ihdr + 4 + 13, crc32(bytes.mid(ihdr, 4 + 13)));
    return bytes;
}

TEST(ImagePreparation, ScaledAtTheLimitsAndLeftAloneWithin)
{
    struct Case
    {
        int width, height;
        bool reencoded;
        int sentWidth, sentHeight;
    };
    const Case cases[] = {
            {2047, 300, false, 2047, 300}, {2048, 300, false, 2048, 300},
            {2049, 300, true, 2048, 300},  {300, 2049, true, 300, 2048},
            {1000, 769, true, 999, 768},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = png(c.width, c.height);
        const PreparedImage image = prepareImage("shot.png", bytes, "image/png");
        ASSERT_TRUE(image.error.isEmpty()) << image.error.toStdString();
        EXPECT_EQ(image.reencoded, c.reencoded) << c.width << "x" << c.height;
        EXPECT_EQ(image.original, (PixelSize{c.width, c.height}));
        EXPECT_EQ(image.size, (PixelSize{c.sentWidth, c.sentHeight}));
        if (!c.reencoded) {
            EXPECT_EQ(image.bytes, bytes); // the same bytes, not a copy made again
        }
        EXPECT_EQ(decoded(image.bytes).size(), QSize(c.sentWidth, c.sentHeight));
        EXPECT_EQ(image.mimeType, "image/png");
    }
}

TEST(ImagePreparation, AScaledJpegStaysJpegAndAGifSendsItsFirstFrameAsPng)
{
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(Qt::darkRed);
    const PreparedImage jpeg = prepareImage("photo.jpg", encoded(photo, "jpeg"), "image/jpeg");
    ASSERT_TRUE(jpeg.error.isEmpty());
    EXPECT_EQ(jpeg.mimeType, "image/jpeg");
    EXPECT_EQ(decoded(jpeg.bytes).size(), QSize(1152, 768));

    if (!QImageReader::supportedImageFormats().contains("gif"))
        GTEST_SKIP() << "no GIF reader in this Qt";
    // Two frames, red then blue (Qt has no GIF writer).
    const PreparedImage frame = prepareImage("anim.gif", fixture("two_frames.gif"), "image/gif");
    ASSERT_TRUE(frame.error.isEmpty()) << frame.error.toStdString();
    EXPECT_EQ(frame.mimeType, "image/png");
    const QImage first = decoded(frame.bytes);
    EXPECT_EQ(first.size(), QSize(3, 2));
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red));
}

TEST(ImagePreparation, WebpIsReadWhereQtHasItsPlugin)
{
    if (!QImageReader::supportedImageFormats().contains("webp"))
        GTEST_SKIP() << "no WebP plugin installed";
    QImage image(2500, 500, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const PreparedImage webp = prepareImage("pic.webp", encoded(image, "webp"), "image/webp");
    ASSERT_TRUE(webp.error.isEmpty()) << webp.error.toStdString();
    EXPECT_EQ(webp.size, (PixelSize{2048, 410}));
}

TEST(ImagePreparation, HostileImagesAreRefusedWithoutDecodingThem)
{
    const QByteArray bomb = pngClaiming(100000, 100000);
    const ImageHeader header = readImageHeader("bomb.png", bomb);
    EXPECT_EQ(header.size, (PixelSize{100000, 100000}));
    EXPECT_EQ(header.error,
              "bomb.png is too large to read (100000 × 100000 pixels; the limit is 64 million "
              "pixels)");
    EXPECT_EQ(prepareImage("bomb.png", bomb, "image/png").error, header.error);
    QString why;
    EXPECT_TRUE(decodeImageScaled(bomb, 256, &why).isNull());
    EXPECT_FALSE(why.isEmpty());

    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    const QByteArray truncated = encoded(photo, "jpeg").left(200);
    EXPECT_EQ(prepareImage("cut.jpg", truncated, "image/jpeg").error,
              "cut.jpg cannot be read as an image");
    EXPECT_EQ(prepareImage("empty.png", QByteArray(), "image/png").error,
              "empty.png cannot be read as an image");
    EXPECT_EQ(prepareImage("noise.png", QByteArray("\x89PNG\r\n\x1a\nnoise"), "image/png").error,
              "noise.png cannot be read as an image");
}

TEST(ImagePreparation, ThumbnailsAreDecodedAtTheirOwnSize)
{
    const QImage thumb = decodeImageScaled(png(1600, 900), 256);
    EXPECT_EQ(thumb.size(), QSize(256, 144));
}

TEST(PdfText, TextComesOutOfAPdfWhereThisBuildReadsThem)
{
    if (!pdfTextAvailable()) {
        QString why;
        EXPECT_FALSE(pdfText("%PDF-1.4", &why));
        EXPECT_EQ(why, "this build cannot read PDFs");
        return;
    }
    const std::optional<QString> text = pdfText(fixture("one_page.pdf"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Quarterly numbers are up");
    QString why;
    EXPECT_FALSE(pdfText("%PDF-1.4 not really", &why));
    EXPECT_EQ(why, "the PDF cannot be read");
}

} // namespace
