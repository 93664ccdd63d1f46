#include "app/app_main.h"

#include "app/bundled_fonts.h"
#include "app/orvanto_app.h"
#include "app/startup_error.h"
#include "core/utils/stop_signals.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/provider_catalog.h"

#include <QGuiApplication>
#include <QQuickStyle>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {

int runApp(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvanto"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanto"));
    QGuiApplication::setOrganizationName(QStringLiteral("orvanto"));
    // Docks match the window to the installed desktop entry: on Wayland by this name (the app
    // id), on X11 by the window's class, which Qt takes from the application name ("Orvanto",
    // the entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orvanto.Orvanto"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static_cast<void>(loadBundledFonts());

    // Opened before anything is shown and kept until the program ends.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    std::unique_ptr<ObjectBoxStore> store;
    try {
        store = ObjectBoxStore::create();
    } catch (const std::exception &error) {
        return showStartupError(QString::fromUtf8(error.what()));
    }
    // Files a stopped run wrote but never stored a message for, or released but never deleted.
    try {
        if (!store->isReadOnly())
            static_cast<void>(store->sweepAttachmentFiles(startedAt));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Could not tidy the attachments folder: %s\n", error.what());
    }

    // The provider refuses to send at such an address; this says why before anything is tried.
    for (const QString &provider : {QStringLiteral("openai"), QStringLiteral("gemini")}) {
        if (const std::optional<QString> refusal = ProviderCatalog::addressRefusal(provider))
            std::fprintf(stderr, "%s\n", qPrintable(*refusal));
    }

    SecureStorageService keyStore;
    // The root offers both stores to the controllers; it goes before them when the run ends.
    OrvantoApp root(*store, keyStore);
    if (!root.show())
        return 1;
    // SIGTERM, SIGHUP and SIGINT end the run like closing the window: the answers being received
    // are stopped the way Stop does and stored, then the program ends with 0.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::interrupted, &app, &QCoreApplication::quit);
#if QT_CONFIG(sessionmanager)
    // The session is ending (a log-out): what came of the answers is stored before the session
    // manager goes on, and the program ends.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&root](QSessionManager &) {
        root.finishAnswers();
        QCoreApplication::quit();
    });
#endif
    const int exitCode = QGuiApplication::exec();
    // A signal now must not cut the wait for the answers short; a second one ends the program.
    QObject::disconnect(&stopSignals, nullptr, &app, nullptr);
    root.saveWindowState();
    root.finishAnswers();
    return exitCode;
}

} // namespace orvanto
