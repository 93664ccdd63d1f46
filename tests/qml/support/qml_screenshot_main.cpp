// Loads a QML page in a real window, waits until it has drawn a few frames, and saves what the
// window shows as a PNG.
//   orvanto_qml_screenshot PAGE.qml OUT.png [TEXT_FILE]
// The page gets the text of TEXT_FILE (if given) as its `fixture` property. Exit code 0 when the
// image was written.
#include "qml_test_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: orvanto_qml_screenshot PAGE.qml OUT.png [TEXT_FILE]\n");
        return 2;
    }
    orvanto::test::prepareQmlApplication();

    QString fixture;
    if (args.size() > 3) {
        QFile file(args.at(3));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(3)));
            return 1;
        }
        fixture = QString::fromUtf8(file.readAll());
    }

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("fixture"), fixture}});
    engine.load(QUrl::fromLocalFile(args.at(1)));
    auto *window = engine.rootObjects().isEmpty()
            ? nullptr
            : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        std::fprintf(stderr, "%s did not create a window\n", qPrintable(args.at(1)));
        return 1;
    }

    const QString out = args.at(2);
    int frames = 0;
    int status = 1;
    // A few frames let images, fonts and layouts settle; the page may ask for more by setting
    // `framesBeforeCapture`.
    const int wanted = window->property("framesBeforeCapture").isValid()
            ? window->property("framesBeforeCapture").toInt()
            : 5;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (++frames < wanted) {
            window->update();
            return;
        }
        if (frames > wanted)
            return;
        QDir().mkpath(QFileInfo(out).absolutePath());
        const QImage image = window->grabWindow();
        if (!image.isNull() && image.save(out)) {
            std::printf("saved %s (%dx%d)\n", qPrintable(out), image.width(), image.height());
            status = 0;
        } else {
            std::fprintf(stderr, "could not save %s\n", qPrintable(out));
        }
        QGuiApplication::exit(status);
    });
    window->show();
    window->update();
    QGuiApplication::exec();
    return status;
}
