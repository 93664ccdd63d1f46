#include "infrastructure/media/image_preparation.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace orvanto {

namespace {

// A reader on the bytes that refuses to allocate beyond the limit.
class BoundedReader
{
public:
    explicit BoundedReader(const QByteArray &bytes) : m_bytes(bytes), m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        m_reader.setAllocationLimit(kImageAllocationLimitMb);
        m_reader.setAutoTransform(true);
    }
    QImageReader &reader() { return m_reader; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QImageReader m_reader;
};

std::optional<QString> sizeProblem(const QString &fileName, QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return QStringLiteral("%1 cannot be read as an image").arg(fileName);
    if (qint64(size.width()) * size.height() > kMaxImagePixels)
        return QStringLiteral("%1 is too large to read (%2 × %3 pixels; the limit is %4 million "
                              "pixels)")
                .arg(fileName)
                .arg(size.width())
                .arg(size.height())
                .arg(kMaxImagePixels / 1'000'000);
    return std::nullopt;
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "jpeg") == 0)
        writer.setQuality(90);
    if (!writer.write(image))
        return {};
    return out;
}

} // namespace

ImageHeader readImageHeader(const QString &fileName, const QByteArray &bytes)
{
    BoundedReader bounded(bytes);
    const QSize size = bounded.reader().size();
    ImageHeader header;
    header.size = {size.width(), size.height()};
    if (const auto problem = sizeProblem(fileName, size))
        header.error = *problem;
    return header;
}

PreparedImage prepareImage(const QString &fileName, const QByteArray &bytes,
                           const QString &mimeType, int longSide, int shortSide)
{
    PreparedImage prepared;
    BoundedReader bounded(bytes);
    QImageReader &reader = bounded.reader();
    const QSize size = reader.size();
    if (const auto problem = sizeProblem(fileName, size)) {
        prepared.error = *problem;
        return prepared;
    }
    prepared.original = {size.width(), size.height()};
    prepared.size = fitImageLimits(prepared.original, longSide, shortSide);
    const bool scale = prepared.size != prepared.original;
    const bool gif = mimeType == u"image/gif";
    if (!scale && !gif) {
        // Unchanged bytes, but only once they are known to decode: a truncated file is refused
        // here rather than by the service.
        if (!reader.canRead()) {
            prepared.error = QStringLiteral("%1 cannot be read as an image").arg(fileName);
            return prepared;
        }
        prepared.bytes = bytes;
        prepared.mimeType = mimeType;
        return prepared;
    }
    if (scale)
        reader.setScaledSize(QSize(prepared.size.width, prepared.size.height));
    QImage image = reader.read(); // a GIF's first frame
    if (image.isNull()) {
        prepared.error = QStringLiteral("%1 cannot be read as an image (%2)")
                                 .arg(fileName, reader.errorString());
        return prepared;
    }
    if (image.size() != QSize(prepared.size.width, prepared.size.height))
        image = image.scaled(prepared.size.width, prepared.size.height, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    const bool jpeg = mimeType == u"image/jpeg" && !image.hasAlphaChannel();
    prepared.bytes = encode(image, jpeg ? "jpeg" : "png");
    prepared.mimeType = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
    prepared.reencoded = true;
    if (prepared.bytes.isEmpty())
        prepared.error = QStringLiteral("%1 could not be converted for sending").arg(fileName);
    return prepared;
}

QImage decodeImageScaled(const QByteArray &bytes, int maxSide, QString *error)
{
    BoundedReader bounded(bytes);
    QImageReader &reader = bounded.reader();
    const QSize size = reader.size();
    if (const auto problem = sizeProblem(QStringLiteral("The image"), size)) {
        if (error)
            *error = *problem;
        return {};
    }
    const PixelSize target = fitImageLimits({size.width(), size.height()}, maxSide, maxSide);
    if (target.width != size.width() || target.height != size.height())
        reader.setScaledSize(QSize(target.width, target.height));
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

} // namespace orvanto
