/*
 * Decodes an image file and hands it to the scene graph as a single textured node. The setters and
 * componentComplete() lead to load(), which keeps the decoded picture, the status and the implicit
 * size, and m_imageChanged then tells updatePaintNode() to build a new texture. A resize only asks
 * for another paint, so the texture survives it. Before completion the setters just store their
 * values, so an item declared with several properties reads its file once.
 */
#include "presentation/bridge/standalone_image.h"

#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>

namespace orvanto {

namespace {

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

StandaloneImage::StandaloneImage(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void StandaloneImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    if (isComponentComplete())
        load();
}

void StandaloneImage::setSourceSize(const QSize &size)
{
    if (size == m_sourceSize)
        return;
    m_sourceSize = size;
    Q_EMIT sourceSizeChanged();
    if (isComponentComplete())
        load();
}

void StandaloneImage::setMipmap(bool on)
{
    if (on == m_mipmap)
        return;
    m_mipmap = on;
    Q_EMIT mipmapChanged();
    // The decoded picture stays valid, but mipmaps are chosen when a texture is created, so the
    // texture has to be made again.
    m_imageChanged = true;
    update();
}

void StandaloneImage::componentComplete()
{
    QQuickItem::componentComplete();
    load();
}

void StandaloneImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void StandaloneImage::load()
{
    const Status before = m_status;
    m_image = QImage();
    if (!m_source.isEmpty()) {
        QImageReader reader(localPath(m_source));
        const QSize natural = reader.size();
        // For a file of 400x100 and a wanted width of 200 with no height, the height becomes 200 *
        // 100 / 400 = 50. If the reader cannot tell the natural size, a one-sided request stays
        // incomplete and the file is read unscaled. Two given sides are used as they are, even if
        // they distort the picture.
        QSize wanted = m_sourceSize;
        // One side given: the other follows the file's aspect, as for an Image.
        if (natural.isValid() && wanted.width() > 0 && wanted.height() <= 0)
            wanted.setHeight(qRound(qreal(wanted.width()) * natural.height() / natural.width()));
        else if (natural.isValid() && wanted.height() > 0 && wanted.width() <= 0)
            wanted.setWidth(qRound(qreal(wanted.height()) * natural.width() / natural.height()));
        if (wanted.isValid() && !wanted.isEmpty())
            reader.setScaledSize(wanted);
        m_image = reader.read();
        if (m_image.isNull())
            qWarning("StandaloneImage: cannot read %s: %s", qPrintable(m_source.toString()),
                     qPrintable(reader.errorString()));
    }
    m_status = m_source.isEmpty() ? Null : m_image.isNull() ? Error : Ready;
    // A null image measures 0x0, so an empty source or a failed read also takes back the implicit
    // size of the previous picture.
    setImplicitSize(m_image.width(), m_image.height());
    m_imageChanged = true;
    update();
    if (m_status != before)
        Q_EMIT statusChanged();
}

// Runs on the render thread while the GUI thread is blocked, which is why it may read and reset
// the item's members without a lock.
QSGNode *StandaloneImage::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // A fresh node has no texture even when the picture is old, for instance after the item
        // was zero wide for a while.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        m_imageChanged = false;
        // Without TextureCanUseAtlas: the texture is this image's alone.
        node->setTexture(window()->createTextureFromImage(
                m_image,
                m_mipmap ? QQuickWindow::TextureHasMipmaps : QQuickWindow::CreateTextureOptions()));
        node->setFiltering(QSGTexture::Linear);
        node->setMipmapFiltering(m_mipmap ? QSGTexture::Linear : QSGTexture::None);
    }
    // A 200x100 picture in a 100x100 item is fitted to 100x50 and placed at y = 25.
    const QSizeF image = m_image.size();
    const QSizeF fitted = image.scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                         fitted));
    return node;
}

} // namespace orvanto
