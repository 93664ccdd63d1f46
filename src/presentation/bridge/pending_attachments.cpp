#include "presentation/bridge/pending_attachments.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <algorithm>
#include <utility>

namespace orvanto {

namespace {

// Enough for every signature and for the text check, which looks no further.
constexpr qint64 kHeadSize = 64 * 1024;

QString kindName(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return QStringLiteral("image");
    case AttachmentKind::Pdf:
        return QStringLiteral("pdf");
    case AttachmentKind::Text:
        return QStringLiteral("text");
    case AttachmentKind::Unsupported:
        break;
    }
    return QStringLiteral("other");
}

QString nameOf(const QUrl &url)
{
    QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
    return name.isEmpty() ? url.toDisplayString() : name;
}

QString thumbnailUrl(const QImage &image)
{
    if (image.isNull())
        return {};
    const int side = PendingAttachments::thumbnailSize;
    const QImage small = image.width() > side || image.height() > side
            ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    // A screenshot's transparent corners stay transparent; anything else is smaller as JPEG.
    const bool alpha = small.hasAlphaChannel();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, alpha ? "PNG" : "JPEG", alpha ? -1 : 85))
        return {};
    return (alpha ? QStringLiteral("data:image/png;base64,")
                  : QStringLiteral("data:image/jpeg;base64,"))
            + QString::fromLatin1(encoded.toBase64());
}

// Decoded at thumbnail size where the format can (JPEG); the reader's allocation limit keeps a
// header that claims a huge image from being decoded at all, and such a file simply has no
// thumbnail.
QImage decodeSmall(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int side = PendingAttachments::thumbnailSize;
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return reader.read();
}

QString unreadable(const QString &name, const QString &why)
{
    return QStringLiteral("%1 could not be read: %2").arg(name, why);
}

} // namespace

PendingAttachments::PendingAttachments(QObject *parent) : QAbstractListModel(parent)
{
    // Reading is bound by the disk, not the processor: two at a time keep a drop of many files
    // from taking every thread.
    m_readers.setMaxThreadCount(2);
}

PendingAttachments::~PendingAttachments()
{
    // The readers hand their results to this object; none may still be running once it goes.
    m_readers.waitForDone();
}

int PendingAttachments::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PendingAttachments::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.draft.fileName;
    case SizeTextRole:
        return row.size < 0 ? QString() : attachmentSizeText(row.size);
    case KindRole:
        return kindName(attachmentKind(row.draft.mimeType));
    case MimeTypeRole:
        return row.draft.mimeType;
    case ThumbnailRole:
        return row.thumbnail;
    case ReadyRole:
        return row.ready;
    default:
        return {};
    }
}

QHash<int, QByteArray> PendingAttachments::roleNames() const
{
    return {{NameRole, "name"},         {SizeTextRole, "sizeText"},   {KindRole, "kind"},
            {MimeTypeRole, "mimeType"}, {ThumbnailRole, "thumbnail"}, {ReadyRole, "ready"}};
}

bool PendingAttachments::isLoading() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return !row.ready; });
}

std::optional<QString> PendingAttachments::checkFile(const QString &path, const QString &name,
                                                     QString &mimeType, std::int64_t &size) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1 was not found").arg(name);
    if (info.isDir())
        return QStringLiteral("%1 is a folder; attach the files in it instead").arg(name);
    // A pipe or a device would block the read or never end.
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(name);
    size = info.size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(name, file.errorString());
    const QByteArray head = file.read(std::min<qint64>(kHeadSize, size));
    mimeType = sniffAttachmentMimeType(name, head);
    return attachmentRefusal(name, size, mimeType);
}

int PendingAttachments::addFiles(const QList<QUrl> &urls)
{
    beginAdd();
    const bool wasLoading = isLoading();
    int added = 0;
    QStringList leftOut;
    for (const QUrl &url : urls) {
        const QString name = nameOf(url);
        if (!url.isLocalFile()) {
            addRefusal(QStringLiteral("%1 is not a file on this computer").arg(name));
            continue;
        }
        if (isFull()) {
            leftOut.append(name);
            continue;
        }
        const QString path = url.toLocalFile();
        QString mimeType;
        std::int64_t size = 0;
        if (const std::optional<QString> refusal = checkFile(path, name, mimeType, size)) {
            addRefusal(*refusal);
            continue;
        }
        const std::uint64_t id = appendRow({name, mimeType, {}}, size);
        const std::int64_t limit = attachmentSizeLimit(attachmentKind(mimeType));
        startLoad(id, [path, name, limit] {
            Loaded loaded;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                loaded.refusal = unreadable(name, file.errorString());
                return loaded;
            }
            // One byte past the limit tells a file that grew since it was checked.
            QByteArray bytes = file.read(limit + 1);
            if (file.error() != QFileDevice::NoError) {
                loaded.refusal = unreadable(name, file.errorString());
                return loaded;
            }
            const QString mimeType = sniffAttachmentMimeType(name, bytes);
            if (bytes.size() > limit) {
                loaded.refusal
                        = attachmentRefusal(name, std::max(file.size(), bytes.size()), mimeType)
                                  .value_or(
                                          QStringLiteral("%1 changed while it was read").arg(name));
                return loaded;
            }
            if (std::optional<QString> refusal = attachmentRefusal(name, bytes.size(), mimeType)) {
                loaded.refusal = std::move(refusal);
                return loaded;
            }
            if (attachmentKind(mimeType) == AttachmentKind::Image)
                loaded.thumbnail = thumbnailUrl(decodeSmall(bytes));
            loaded.draft = {name, mimeType, std::move(bytes)};
            return loaded;
        });
        ++added;
    }
    if (!leftOut.isEmpty()) {
        const QString names = leftOut.size() == 1 ? QStringLiteral("%1 was").arg(leftOut.first())
                                                  : QStringLiteral("%1 and %2 more were")
                                                            .arg(leftOut.first())
                                                            .arg(leftOut.size() - 1);
        addRefusal(QStringLiteral("A message takes at most %1 attachments; %2 not added")
                           .arg(kMaxAttachmentsPerMessage)
                           .arg(names));
    }
    setLoadingState(wasLoading);
    return added;
}

bool PendingAttachments::pasteFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && addMimeData(*data);
}

bool PendingAttachments::addMimeData(const QMimeData &data)
{
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        // A copied link is text to paste; copied files are files, even beside a link.
        if (std::any_of(urls.cbegin(), urls.cend(),
                        [](const QUrl &url) { return url.isLocalFile(); })) {
            addFiles(urls);
            return true;
        }
    }
    // Office programs put a picture of copied cells beside their text: the text is what is meant.
    if (data.hasImage() && data.text().isEmpty()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) {
            addImage(image, QString::fromLatin1(pastedImageName));
            return true;
        }
    }
    return false;
}

void PendingAttachments::addImage(const QImage &image, const QString &fileName)
{
    beginAdd();
    if (isFull()) {
        addRefusal(QStringLiteral("A message takes at most %1 attachments; %2 was not added")
                           .arg(kMaxAttachmentsPerMessage)
                           .arg(fileName));
        return;
    }
    const bool wasLoading = isLoading();
    const std::uint64_t id
            = appendRow({fileName, QStringLiteral("image/png"), {}}, /* not known yet */ -1);
    startLoad(id, [image, fileName] {
        Loaded loaded;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            loaded.refusal = QStringLiteral("%1 could not be made: %2")
                                     .arg(fileName, writer.errorString());
            return loaded;
        }
        buffer.close();
        const QString mimeType = sniffAttachmentMimeType(fileName, png);
        if (std::optional<QString> refusal = attachmentRefusal(fileName, png.size(), mimeType)) {
            loaded.refusal = std::move(refusal);
            return loaded;
        }
        loaded.thumbnail = thumbnailUrl(image);
        loaded.draft = {fileName, mimeType, std::move(png)};
        return loaded;
    });
    setLoadingState(wasLoading);
}

std::uint64_t PendingAttachments::appendRow(AttachmentDraft draft, std::int64_t size)
{
    const int at = int(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    Row row;
    row.id = ++m_lastId;
    row.draft = std::move(draft);
    row.size = size;
    m_rows.append(std::move(row));
    endInsertRows();
    Q_EMIT countChanged();
    return m_lastId;
}

void PendingAttachments::startLoad(std::uint64_t id, std::function<Loaded()> job)
{
    m_readers.start([this, id, job = std::move(job)] {
        Loaded loaded = job();
        // The destructor waits for this task, so the object is alive while it posts.
        QMetaObject::invokeMethod(
                this,
                [this, id, loaded = std::move(loaded)]() mutable {
                    finishLoad(id, std::move(loaded));
                },
                Qt::QueuedConnection);
    });
}

void PendingAttachments::finishLoad(std::uint64_t id, Loaded loaded)
{
    const int at = rowOf(id);
    // Removed while it was read.
    if (at < 0)
        return;
    const bool wasLoading = isLoading();
    if (loaded.refusal) {
        beginRemoveRows(QModelIndex(), at, at);
        m_rows.removeAt(at);
        endRemoveRows();
        Q_EMIT countChanged();
        addRefusal(*loaded.refusal);
    } else {
        Row &row = m_rows[at];
        row.size = loaded.draft.bytes.size();
        row.draft = std::move(loaded.draft);
        row.thumbnail = std::move(loaded.thumbnail);
        row.ready = true;
        const QModelIndex changed = index(at);
        Q_EMIT dataChanged(changed, changed);
    }
    setLoadingState(wasLoading);
}

int PendingAttachments::rowOf(std::uint64_t id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return int(i);
    }
    return -1;
}

void PendingAttachments::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const bool wasLoading = isLoading();
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
    dismissRefusal();
    setLoadingState(wasLoading);
}

void PendingAttachments::clear()
{
    if (!m_rows.isEmpty()) {
        const bool wasLoading = isLoading();
        beginResetModel();
        m_rows.clear();
        endResetModel();
        Q_EMIT countChanged();
        setLoadingState(wasLoading);
    }
    dismissRefusal();
}

void PendingAttachments::dismissRefusal()
{
    if (m_refusals.isEmpty())
        return;
    m_refusals.clear();
    Q_EMIT refusalChanged();
}

PendingAttachments::Batch PendingAttachments::readyBatch() const
{
    Batch batch;
    for (const Row &row : m_rows) {
        if (!row.ready)
            continue;
        batch.ids.append(row.id);
        batch.drafts.append(row.draft);
    }
    return batch;
}

void PendingAttachments::removeSent(const QList<std::uint64_t> &ids)
{
    if (ids.isEmpty())
        return;
    const bool wasLoading = isLoading();
    for (int at = int(m_rows.size()) - 1; at >= 0; --at) {
        if (!ids.contains(m_rows.at(at).id))
            continue;
        beginRemoveRows(QModelIndex(), at, at);
        m_rows.removeAt(at);
        endRemoveRows();
    }
    Q_EMIT countChanged();
    dismissRefusal();
    setLoadingState(wasLoading);
}

void PendingAttachments::beginAdd()
{
    dismissRefusal();
}

void PendingAttachments::addRefusal(const QString &reason)
{
    m_refusals.append(reason);
    Q_EMIT refusalChanged();
}

void PendingAttachments::setLoadingState(bool wasLoading)
{
    if (isLoading() != wasLoading)
        Q_EMIT loadingChanged();
}

} // namespace orvanto
