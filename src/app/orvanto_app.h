#pragma once

#include "presentation/bridge/app_services.h"

#include <QUrl>

#include <chrono>
#include <memory>

class QQmlApplicationEngine;

namespace orvanto {

class ChatController;
class ObjectBoxStore;
class WindowStateKeeper;
class SecureStorageService;

// The composition root: it holds the store and the key store for the whole run, offers them to the
// controller facades (which the QML engine creates lazily, on their first lookup) and owns the
// engine with the window. Destroying it tears the engine down, which closes every controller that
// was created.
class OrvantoApp
{
public:
    OrvantoApp(ObjectBoxStore &store, SecureStorageService &keyStore);
    ~OrvantoApp();
    OrvantoApp(const OrvantoApp &) = delete;
    OrvantoApp &operator=(const OrvantoApp &) = delete;

    // Loads the root window (Main.qml unless another page is given). False when it failed to load.
    // With ORVANTO_TEST_SCRIPT set, the QML file it names is started beside the window, with the
    // window as its `window` property: the hook of the end-to-end tests.
    bool show(const QUrl &page = rootPage());

    // Stops the answers being received the way Stop does and returns once each is stored (or
    // after `limit`, should one not end). For the end of the run: the window shows no change any
    // more afterwards.
    void finishAnswers(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Writes the window's size and place and the chat on screen beside the store, for show() to
    // bring back at the next start. Nothing is written for a store that can only be read.
    void saveWindowState();

    [[nodiscard]] static QUrl rootPage();
    // How the program draws text; called by the constructor, and by tools that build the
    // program's screens without it, before any window exists.
    static void useGlyphCacheText();
    [[nodiscard]] ObjectBoxStore &store() const { return m_services.store(); }
    [[nodiscard]] SecureStorageService &keyStore() const { return m_services.keyStore(); }
    [[nodiscard]] QQmlApplicationEngine &engine() const { return *m_engine; }

private:
    bool startTestScript(const QUrl &script);
    [[nodiscard]] ChatController *chatController() const;

    AppServices m_services;
    std::unique_ptr<QObject> m_windowGuard;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<WindowStateKeeper> m_windowKeeper;
};

} // namespace orvanto
