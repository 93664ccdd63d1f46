#pragma once

#include "core/utils/attachment_draft.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

class QMimeData;

namespace orvanto {

// The files waiting to go with the next message, in the order they were added: picked in the file
// dialog, dropped on the chat or pasted. Each is checked against the attachment rules the moment it
// is offered, from its size on disk and its first bytes, so a file over its limit is refused
// without being read. One that passes becomes a row at once and is read (an image also gets a small
// thumbnail) on a worker thread; `loading` holds while any row waits for its bytes. What was
// refused, and why, is in `refusal` until the next add or removal.
class PendingAttachments : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // One sentence per refused file, one per line; "" when nothing was refused.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    Q_PROPERTY(int maxCount READ maxCount CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        // "3.2 MB"; "" for a pasted image until it is encoded.
        SizeTextRole,
        // "image", "pdf" or "text".
        KindRole,
        MimeTypeRole,
        // A data URL of a small copy of an image, "" for other files and until it is made.
        ThumbnailRole,
        // The bytes are in: the row goes with the next send.
        ReadyRole,
    };

    // The name a pasted image gets.
    static constexpr const char *pastedImageName = "Pasted image.png";
    // The long side of a chip's thumbnail: enough for the preview a hover shows.
    static constexpr int thumbnailSize = 256;

    explicit PendingAttachments(QObject *parent = nullptr);
    ~PendingAttachments() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index,
                                int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] QString refusal() const { return m_refusals.join(u'\n'); }
    [[nodiscard]] static int maxCount() { return kMaxAttachmentsPerMessage; }

    // Local files, as a file dialog or a drop gives them; how many became rows.
    Q_INVOKABLE int addFiles(const QList<QUrl> &urls);
    // What a paste offers: an image is added as "Pasted image.png", copied files as files. False
    // when the clipboard holds neither, so the paste goes on as text.
    Q_INVOKABLE bool pasteFromClipboard();
    // The clipboard's rule for any such data, also for a drop that carries an image.
    bool addMimeData(const QMimeData &data);
    // The image encoded as PNG on the worker thread, then checked like a file.
    void addImage(const QImage &image, const QString &fileName);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void dismissRefusal();

    // What a send takes along: the rows that are ready, in order, with their ids so that exactly
    // those are removed once the message went out.
    struct Batch
    {
        QList<std::uint64_t> ids;
        QList<AttachmentDraft> drafts;
    };
    [[nodiscard]] Batch readyBatch() const;
    void removeSent(const QList<std::uint64_t> &ids);

Q_SIGNALS:
    void countChanged();
    void loadingChanged();
    void refusalChanged();

private:
    struct Row
    {
        std::uint64_t id = 0;
        AttachmentDraft draft;
        std::int64_t size = -1;
        QString thumbnail;
        bool ready = false;
    };
    // What the worker hands back for a row.
    struct Loaded
    {
        AttachmentDraft draft;
        QString thumbnail;
        std::optional<QString> refusal;
    };

    // Why the file cannot be added, checked before anything of it is read into memory.
    [[nodiscard]] std::optional<QString> checkFile(const QString &path, const QString &name,
                                                   QString &mimeType, std::int64_t &size) const;
    [[nodiscard]] bool isFull() const { return m_rows.size() >= kMaxAttachmentsPerMessage; }
    std::uint64_t appendRow(AttachmentDraft draft, std::int64_t size);
    void startLoad(std::uint64_t id, std::function<Loaded()> job);
    void finishLoad(std::uint64_t id, Loaded loaded);
    [[nodiscard]] int rowOf(std::uint64_t id) const;
    // A new add replaces what the last one refused.
    void beginAdd();
    void addRefusal(const QString &reason);
    void setLoadingState(bool wasLoading);

    QList<Row> m_rows;
    QStringList m_refusals;
    std::uint64_t m_lastId = 0;
    QThreadPool m_readers;
};

} // namespace orvanto
