#pragma once

#include "core/utils/attachment_support.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace orvanto {

// Attached images as the services get them and as the window shows them. Every decode is
// bounded: the header's size is checked before any pixel is read, and the reader may not
// allocate more than kImageAllocationLimitMb, so a hostile file (a tiny PNG that claims
// 100,000 × 100,000 pixels) is refused instead of exhausting memory.

// The most pixels an attached image may have (about 8,000 × 8,000).
inline constexpr qint64 kMaxImagePixels = 64'000'000;
inline constexpr int kImageAllocationLimitMb = 512;

struct ImageHeader
{
    PixelSize size;
    // Why the image cannot be used, as a sentence naming the file; empty when it can.
    QString error;
};

// The size from the header alone; nothing is decoded.
[[nodiscard]] ImageHeader readImageHeader(const QString &fileName, const QByteArray &bytes);

struct PreparedImage
{
    QByteArray bytes;
    QString mimeType;
    PixelSize size;     // as sent
    PixelSize original; // as attached
    bool reencoded = false;
    QString error; // set when the image cannot be read; the rest is then empty
};

// The image as a service gets it: scaled down to fit `longSide` and `shortSide`, re-encoded only
// when it was scaled or is a GIF (whose first frame goes as PNG); otherwise the attached bytes
// unchanged. A scaled JPEG stays JPEG; everything else becomes PNG.
[[nodiscard]] PreparedImage prepareImage(const QString &fileName, const QByteArray &bytes,
                                         const QString &mimeType, int longSide = kImageLongSide,
                                         int shortSide = kImageShortSide);

// The image decoded at most `maxSide` pixels on its long side (a thumbnail, or the larger view
// for the window); a null image with `error` set when it cannot be read.
[[nodiscard]] QImage decodeImageScaled(const QByteArray &bytes, int maxSide,
                                       QString *error = nullptr);

} // namespace orvanto
