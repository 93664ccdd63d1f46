#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>
#include <QThreadPool>

namespace orvanto {

// Serves "image://attachment/<sha256>" from the attachments folder, off the UI thread. A request
// for a small size (a thumbnail in a message) is answered from a thumbnail made once and kept
// beside the file; a larger one (the full view) decodes the original at that size. Nothing is
// decoded until the image is shown, and every decode is bounded (see image_preparation.h).
class AttachmentImageProvider : public QQuickAsyncImageProvider
{
public:
    // Thumbnails are made this many pixels on their long side.
    static constexpr int kThumbnailSide = 320;
    // The largest size the full view asks for.
    static constexpr int kLargestSide = 4096;

    explicit AttachmentImageProvider(QString folder);

    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override;

    // The image for `id` at `requestedSize`, as a worker makes it; a null image with `error` set
    // when there is none. Used by the responses and by tests.
    [[nodiscard]] static QImage load(const QString &folder, const QString &id,
                                     const QSize &requestedSize, QString *error);

private:
    QString m_folder;
    QThreadPool m_pool;
};

} // namespace orvanto
