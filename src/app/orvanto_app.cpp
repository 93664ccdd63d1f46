#include "app/orvanto_app.h"
#include "app/popup_layer_guard.h"
#include "app/render_backend.h"

#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/chat_controller.h"

#include <QQmlApplicationEngine>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickWindow>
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

void OrvantoApp::finishAnswers(std::chrono::milliseconds limit)
{
    // The chats' controller, as the window's screens use it (made now if no screen has yet).
    const int type = qmlTypeId("Orvanto", 1, 0, "ChatController");
    auto *chats = type < 0 ? nullptr : m_engine->singletonInstance<ChatController *>(type);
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

QUrl OrvantoApp::rootPage()
{
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/Orvanto/screens/Main.qml"));
}

bool OrvantoApp::show(const QUrl &page)
{
    m_engine->load(page);
    if (m_engine->rootObjects().isEmpty())
        return false;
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
