#include "qml_test_setup.h"

#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

namespace {

// What QML cannot do by itself and the tests need from the desktop: files on disk and an image or
// copied files on the clipboard, as a screenshot tool or a file manager leaves them.
class TestDesk : public QObject
{
    Q_OBJECT

public:
    // A file of `size` bytes beginning with `head`, one byte per character (the rest left empty,
    // so a large one costs no disk).
    Q_INVOKABLE QUrl writeFile(const QString &name, const QString &head, double size = -1) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(head.toLatin1());
        if (size >= 0)
            file.resize(qint64(size));
        return QUrl::fromLocalFile(file.fileName());
    }

    Q_INVOKABLE QUrl writeImage(const QString &name, int width, int height,
                                const QColor &color) const
    {
        const QString path = m_dir.filePath(name);
        return image(width, height, color).save(path) ? QUrl::fromLocalFile(path) : QUrl();
    }

    Q_INVOKABLE void copyImage(int width, int height, const QColor &color) const
    {
        QGuiApplication::clipboard()->setImage(image(width, height, color));
    }

    Q_INVOKABLE void copyFiles(const QList<QUrl> &urls) const
    {
        auto *data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
    }

private:
    // A diagonal split in two shades, so a thumbnail shows which way up it is.
    static QImage image(int width, int height, const QColor &color)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = (x * height > y * width ? color : color.darker(160)).rgb();
        }
        return picture;
    }

    QTemporaryDir m_dir;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { orvanto::test::prepareQmlApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testDesk"), &m_desk);
    }

private:
    TestDesk m_desk;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(orvanto_qml, Setup)

#include "qml_test_main.moc"
