#include "app/orvanto_app.h"
#include "app/popup_layer_guard.h"
#include "app/render_backend.h"
#include "app/window_state.h"
#include "infrastructure/storage/objectbox_store.h"

#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/attachment_image_provider.h"
#include "presentation/bridge/chat_controller.h"

#include <QQmlApplicationEngine>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/qqml.h>

#include <cstdio>

namespace orvanto {

namespace {

// Lets a test script save what the window shows, popups included, and press keys the way a
// keyboard does: the events go to the item with the focus.
class WindowGrabber : public QObject
{
    Q_OBJECT
public:
    explicit WindowGrabber(QQuickWindow *window, QObject *parent)
        : QObject(parent), m_window(window)
    { }

    Q_INVOKABLE bool save(const QString &path) const
    {
        return m_window && m_window->grabWindow().save(path);
    }

    // One key press and release; `text` is what the key types, if anything.
    Q_INVOKABLE void key(int key, int modifiers = 0, const QString &text = {}) const
    {
        if (!m_window)
            return;
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(m_window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(m_window, &release);
    }

    // Types the text character by character into the item with the focus.
    Q_INVOKABLE void type(const QString &text) const
    {
        for (const QChar c : text) {
            const int code = c.isLetter() ? c.toUpper().unicode() : c.unicode();
            key(code, c.isUpper() ? int(Qt::ShiftModifier) : 0, QString(c));
        }
    }

    // Puts the picture in the file on the clipboard as a screenshot tool does: as image data,
    // with no file behind it.
    Q_INVOKABLE bool copyImage(const QString &path) const
    {
        const QImage image(path);
        if (image.isNull())
            return false;
        QGuiApplication::clipboard()->setImage(image);
        return true;
    }

private:
    QQuickWindow *m_window;
};

} // namespace

OrvantoApp::OrvantoApp(ObjectBoxStore &store, SecureStorageService &keyStore)
    : m_services(store, keyStore)
{
    AppServices::setCurrent(&m_services);
    if (applyRenderBackend() == RenderBackend::Software)
        m_windowGuard.reset(PopupLayerGuard::guardEveryWindow());
    useGlyphCacheText();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The engine owns the provider.
    m_engine->addImageProvider(QStringLiteral("attachment"),
                               new AttachmentImageProvider(store.attachmentFiles().folder()));
}

void OrvantoApp::useGlyphCacheText()
{
    // Nothing in the program scales or rotates text, and without a GPU a screen of
    // distance-field text costs many times more to draw, on every frame. Items that need scalable
    // glyphs (the icon font) ask for them themselves.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}

OrvantoApp::~OrvantoApp()
{
    // The engine goes first: it deletes the facades, and they close their controllers while the
    // store and the key store are still there.
    m_engine.reset();
    if (AppServices::current() == &m_services)
        AppServices::setCurrent(nullptr);
}

ChatController *OrvantoApp::chatController() const
{
    // The chats' controller, as the window's screens use it (made now if no screen has yet).
    const int type = qmlTypeId("Orvanto", 1, 0, "ChatController");
    return type < 0 ? nullptr : m_engine->singletonInstance<ChatController *>(type);
}

void OrvantoApp::finishAnswers(std::chrono::milliseconds limit)
{
    ChatController *chats = chatController();
    if (!chats)
        return;
    // Closing stops every exchange the way Stop does; each stores what it received while the
    // handlers end.
    ChatBloc &bloc = chats->bloc();
    bloc.close();
    if (bloc.pendingWork() == 0)
        return;
    QEventLoop wait;
    QObject::connect(&bloc, &BlocBase::idle, &wait, &QEventLoop::quit);
    // A service that does not let go of a stopped answer must not keep the program from ending.
    QTimer::singleShot(limit, &wait, &QEventLoop::quit);
    wait.exec();
}

void OrvantoApp::saveWindowState()
{
    if (!m_windowKeeper || store().isReadOnly())
        return;
    const ChatController *chats = chatController();
    const WindowState state{m_windowKeeper->normalGeometry(), m_windowKeeper->maximized(),
                            chats ? chats->currentSessionId() : 0};
    if (!writeWindowState(windowStatePath(store().directory()), state))
        qWarning("Could not save the window's place beside the store");
}

QUrl OrvantoApp::rootPage()
{
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/Orvanto/screens/Main.qml"));
}

bool OrvantoApp::show(const QUrl &page)
{
    const WindowState saved = readWindowState(windowStatePath(store().directory()));
    if (saved.geometry.isValid()) {
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        const QScreen *primary = QGuiApplication::primaryScreen();
        const QRect placed = placeOnScreens(saved.geometry, screens,
                                            primary ? primary->availableGeometry() : QRect());
        // Given before the window is made, so it never shows at the default place first.
        m_engine->setInitialProperties({{QStringLiteral("x"), placed.x()},
                                        {QStringLiteral("y"), placed.y()},
                                        {QStringLiteral("width"), placed.width()},
                                        {QStringLiteral("height"), placed.height()}});
    }
    m_engine->load(page);
    if (m_engine->rootObjects().isEmpty())
        return false;
    if (auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst())) {
        if (saved.maximized)
            window->showMaximized();
        m_windowKeeper = std::make_unique<WindowStateKeeper>(window);
    }
    // Selected behind the splash: the chat screen opens on it.
    if (saved.lastSessionId != 0) {
        if (ChatController *chats = chatController())
            chats->selectSession(static_cast<double>(saved.lastSessionId));
    }
    const QString script = qEnvironmentVariable("ORVANTO_TEST_SCRIPT");
    return script.isEmpty() || startTestScript(QUrl::fromLocalFile(script));
}

bool OrvantoApp::startTestScript(const QUrl &script)
{
    // End-to-end tests drive the real program through a QML object that gets the root window; it
    // uses the same controllers and controls a user would.
    QObject *root = m_engine->rootObjects().constFirst();
    auto *grabber = new WindowGrabber(qobject_cast<QQuickWindow *>(root), m_engine.get());
    QQmlComponent component(m_engine.get(), script);
    QObject *driver = component.createWithInitialProperties(
            {{QStringLiteral("window"), QVariant::fromValue(root)},
             {QStringLiteral("grabber"), QVariant::fromValue(grabber)}});
    if (!driver) {
        std::fprintf(stderr, "Test script failed to load: %s\n",
                     qPrintable(component.errorString()));
        return false;
    }
    driver->setParent(m_engine.get());
    return true;
}

} // namespace orvanto

#include "orvanto_app.moc"
