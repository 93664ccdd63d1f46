#pragma once

#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// An image (a logo) drawn from a texture of its own, scaled to fit inside the item with its aspect
// kept. Qt Quick puts every small image into a shared texture atlas that it allocates in full (8 MB
// for a window of 1280x800) for the first one; where a logo is the only image on screen, that
// atlas would be its whole cost.
class StandaloneImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The size the image is rendered at (an SVG is drawn at it); empty for the file's own size.
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)
    Q_PROPERTY(bool mipmap READ mipmap WRITE setMipmap NOTIFY mipmapChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Ready, Error };
    Q_ENUM(Status)

    explicit StandaloneImage(QQuickItem *parent = nullptr);

    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    [[nodiscard]] QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize &size);
    [[nodiscard]] bool mipmap() const { return m_mipmap; }
    void setMipmap(bool on);
    [[nodiscard]] Status status() const { return m_status; }

Q_SIGNALS:
    void sourceChanged();
    void sourceSizeChanged();
    void mipmapChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void load();

    QUrl m_source;
    QSize m_sourceSize;
    bool m_mipmap = false;
    Status m_status = Null;
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace orvanto
