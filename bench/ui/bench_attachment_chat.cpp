// Opening a chat of 100 questions that each carry a 1600 × 1200 photo, against the same chat
// without the photos: the time from selecting it to the frame that shows it, the peak memory of
// the process, and how many thumbnails had to be made (only those on screen are decoded). Each
// case runs in a process of its own, so the peaks do not mix. Run under tools/test-env.sh.
//   bench_attachment_chat            both cases, side by side
//   bench_attachment_chat --images DIR ID   one case on a filled store (--text for the other)
#include "app/bundled_fonts.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/attachment_image_provider.h"
#include "presentation/bridge/chat_controller.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>

// Links in the static plugin behind the QML import of Orvanto. It stands outside the namespace
// because the macro declares a global symbol, which would otherwise be looked up inside orvanto.
Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {
namespace {

// Used both to fill the store and to decide when the chat is fully loaded, at two messages per
// exchange.
constexpr int kExchanges = 100;

// Makes a different JPEG for each index, so no two photos share their bytes or hash. The hue moves
// by 37 degrees, wrapping at 360 (index 10 gives 10), and the circle moves 5 pixels right; at
// index 99 it ends at x = 1495, still inside the image.
QByteArray photo(int index)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 24));
    painter.drawEllipse(200 + index * 5, 200, 800, 800);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

// Stores one session of 200 messages, question and answer by turns, and returns its id for the
// child process to open. The two variants differ only in the title and the attachments, so the
// photos account for the difference between the cases.
std::uint64_t seed(ObjectBoxStore &store, bool images)
{
    ChatSessionEntity session;
    session.title = images ? QStringLiteral("Photos") : QStringLiteral("Text");
    session.selectedProvider = QStringLiteral("openai");
    session.selectedModel = QStringLiteral("gpt-4o");
    store.box<ChatSessionEntity>().put(session);
    for (int i = 0; i < kExchanges; ++i) {
        auto stored = store.box<ChatSessionEntity>().get(session.id);
        ChatMessageEntity question;
        question.role = QStringLiteral("user");
        question.content = QStringLiteral("What is in photo %1?").arg(i);
        stored->messages.add(question);
        if (images) {
            AttachmentEntity attachment;
            attachment.fileName = QStringLiteral("photo-%1.jpg").arg(i);
            attachment.mimeType = QStringLiteral("image/jpeg");
            const QByteArray bytes = photo(i);
            attachment.size = bytes.size();
            // The photo's bytes go to the attachment files first; the entity carries only the
            // returned key and the metadata.
            attachment.sha256 = store.attachmentFiles().store(bytes);
            attachment.width = 1600;
            attachment.height = 1200;
            QList<AttachmentEntity> attachments{attachment};
            store.putWithAttachments(*stored, attachments);
        } else {
            store.box<ChatSessionEntity>().put(*stored);
        }
        ChatMessageEntity answer;
        answer.role = QStringLiteral("assistant");
        answer.content = QStringLiteral("A circle on a coloured ground, **number %1**.").arg(i);
        // Fetched again so that the answer is added to the session as the store now holds it, with
        // the question just saved, and not to the copy read before that save.
        stored = store.box<ChatSessionEntity>().get(session.id);
        stored->messages.add(answer);
        store.box<ChatSessionEntity>().put(*stored);
    }
    return session.id;
}

// Reads the kernel's high-water mark of resident memory, given in kB: a value of 204800 gives
// 200.0 MB. The result is 0 where the file or the line is absent.
double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Read in one go because files under /proc report a size of 0, which makes end-of-file checks
    // unreliable.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Opens the chat stored in `folder`; the store was filled by the parent, so filling it does not
// count towards this process's peak.
int runCase(int argc, char *argv[], bool images, const QString &folder, std::uint64_t sessionId)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Without waiting for vertical sync, the time to a frame is not rounded up to the display's
    // refresh. The default format has to be set before the window is created.
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    // The basic loop renders on the GUI thread, so frameSwapped arrives there and the plain int
    // counter below needs no synchronisation. It has to be chosen before the first Qt Quick window
    // exists.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static_cast<void>(loadBundledFonts());

    auto store = ObjectBoxStore::openStore(folder);
    SecureStorageService keys(std::make_shared<InMemoryCredentialStore>());
    AppServices services(*store, keys);
    AppServices::setCurrent(&services);
    // Declared after the store, keys and services, so it is destroyed before them, along with the
    // QML objects that use them. It also takes ownership of the image provider.
    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("attachment"),
                            new AttachmentImageProvider(store->attachmentFiles().folder()));
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import Orvanto
ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    color: AppTheme.pageBackground
    ChatScreen { anchors.fill: parent }
})");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    // Fetches the same singleton instance that the QML in this engine uses, so selecting a session
    // here acts on the visible screen.
    auto *chat = engine.singletonInstance<ChatController *>(
            qmlTypeId("Orvanto", 1, 0, "ChatController"));
    if (!window || !chat)
        return 1;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Processes events in short slices until the condition holds or 20 s have passed. It does not
    // tell the two apart, so an opening time near 20,000 ms means that the chat was not shown in
    // full.
    const auto turnUntil = [&](auto done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Waits for the seeded session to be listed and for three frames, which keeps start-up work
    // out of the timed part.
    turnUntil([&] { return chat->sessions()->rowCount() == 1 && frames > 2; });

    QElapsedTimer opening;
    opening.start();
    chat->selectSession(static_cast<double>(sessionId));
    const int before = frames;
    // Needs all 200 messages in the model and at least one frame swapped since the selection.
    turnUntil([&] { return chat->messages()->rowCount() == 2 * kExchanges && frames > before; });
    const qint64 openMs = opening.elapsed();
    // The thumbnails on screen arrive from their worker threads over the next frames.
    QElapsedTimer settle;
    settle.start();
    turnUntil([&] { return settle.elapsed() > 1500; });
    // Counts the thumbnail files left in the attachment folder after the settling time, which is
    // not part of openMs.
    const int thumbnails = int(QDir(store->attachmentFiles().folder())
                                       .entryList({QStringLiteral("*.thumb.png")}, QDir::Files)
                                       .size());
    std::printf("%-28s opened in %5lld ms, peak memory %6.1f MB, thumbnails made %3d of %d\n",
                images ? "100 questions with photos" : "the same without photos",
                static_cast<long long>(openMs), peakMb(), thumbnails, images ? kExchanges : 0);
    // Cleared before the local services object is destroyed, so the global pointer does not
    // outlive it.
    AppServices::setCurrent(nullptr);
    return 0;
}

} // namespace
} // namespace orvanto

int main(int argc, char *argv[])
{
    // Four arguments mark the child role. It passes on an argument count of 1, so Qt sees only the
    // program name.
    if (argc == 4 && (std::strcmp(argv[1], "--images") == 0 || std::strcmp(argv[1], "--text") == 0))
        return orvanto::runCase(1, argv, std::strcmp(argv[1], "--images") == 0,
                                QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong());
    QGuiApplication app(argc, argv);
    int status = 0;
    for (const bool images : {false, true}) {
        QTemporaryDir dir;
        std::uint64_t id = 0;
        {
            // The inner scope closes the store before the child opens the same folder, while the
            // temporary folder itself lasts until the child has been waited for.
            auto store = orvanto::ObjectBoxStore::openStore(dir.path());
            id = orvanto::seed(*store, images);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {images ? QStringLiteral("--images") : QStringLiteral("--text"), dir.path(),
                     QString::number(id)});
        child.waitForFinished(120000);
        // Exit codes are combined with OR, so a non-zero code from the first case is kept when the
        // second succeeds.
        status |= child.exitCode();
    }
    return status;
}
