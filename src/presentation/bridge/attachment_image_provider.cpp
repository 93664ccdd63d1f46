/*
 * Answers image requests on worker threads: each request becomes a response object that is also
 * the pool's job, and it signals finished() once its image or error is set. load() does the work
 * and chooses between a kept thumbnail and decoding the original. A response holds its own copies
 * of the folder, id and size, so a worker shares no members with the provider.
 */
#include "presentation/bridge/attachment_image_provider.h"

#include "infrastructure/media/image_preparation.h"
#include "infrastructure/storage/attachment_files.h"

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QSaveFile>

namespace orvanto {

namespace {

class AttachmentImageResponse : public QQuickImageResponse, public QRunnable
{
public:
    AttachmentImageResponse(QString folder, QString id, QSize requestedSize)
        : m_folder(std::move(folder)), m_id(std::move(id)), m_requestedSize(requestedSize)
    {
        // Qt Quick deletes the response when it is done with it; a pool that also deleted it after
        // run() would free it twice.
        setAutoDelete(false);
    }

    void run() override
    {
        // The image and the error must both be in place before finished(), since the engine reads
        // them in answer to that signal.
        m_image = AttachmentImageProvider::load(m_folder, m_id, m_requestedSize, &m_error);
        Q_EMIT finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override { return m_error; }

private:
    QString m_folder;
    QString m_id;
    QSize m_requestedSize;
    QImage m_image;
    QString m_error;
};

} // namespace

AttachmentImageProvider::AttachmentImageProvider(QString folder) : m_folder(std::move(folder))
{
    // Decoding is memory-bound; two at a time keep a long chat from holding many full images.
    m_pool.setMaxThreadCount(2);
}

QQuickImageResponse *AttachmentImageProvider::requestImageResponse(const QString &id,
                                                                   const QSize &requestedSize)
{
    auto *response = new AttachmentImageResponse(m_folder, id, requestedSize);
    m_pool.start(response);
    return response;
}

QImage AttachmentImageProvider::load(const QString &folder, const QString &id,
                                     const QSize &requestedSize, QString *error)
{
    const AttachmentFiles files(folder);
    // The id comes from an image URL and goes into a file path, so anything that is not a checksum
    // stops here.
    if (!AttachmentFiles::isChecksum(id)) {
        *error = QStringLiteral("not an attachment");
        return {};
    }
    // The longer side decides: 300x200 asks for 300, an invalid or zero size for 4096, and
    // 10000x100 is cut to 4096.
    const int wanted = requestedSize.isValid()
            ? std::max(requestedSize.width(), requestedSize.height())
            : kLargestSide;
    const int side = std::clamp(wanted <= 0 ? kLargestSide : wanted, 1, kLargestSide);
    const QString thumbPath = files.derivedPath(id, QStringLiteral("thumb.png"));
    if (side <= kThumbnailSide) {
        QImage thumb(thumbPath);
        if (thumb.isNull()) {
            const std::optional<QByteArray> bytes = files.read(id);
            if (!bytes) {
                *error = QStringLiteral("the file is missing");
                return {};
            }
            // The thumbnail is made at full thumbnail size even for a smaller request, so one file
            // serves every small size.
            thumb = decodeImageScaled(*bytes, kThumbnailSide, error);
            if (thumb.isNull())
                return {};
            // Replacing the file in one step keeps another worker from reading a half-written
            // thumbnail. If saving fails, the image is still returned and the next request makes
            // it again.
            QSaveFile out(thumbPath);
            if (out.open(QIODevice::WriteOnly) && thumb.save(&out, "png"))
                out.commit();
        }
        // This only shrinks: a 320x200 thumbnail asked for at 160 becomes 160x100.
        if (std::max(thumb.width(), thumb.height()) > side)
            thumb = thumb.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return thumb;
    }
    const std::optional<QByteArray> bytes = files.read(id);
    if (!bytes) {
        *error = QStringLiteral("the file is missing");
        return {};
    }
    return decodeImageScaled(*bytes, side, error);
}

} // namespace orvanto
