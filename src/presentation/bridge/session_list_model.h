#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// One entry of the sidebar: what the screen shows of a stored session.
struct SessionRow
{
    qint64 id = 0;
    QString title;
    QString provider;
    QString model;
    double cost = 0.0;
    QString preview;           // the start of the first message, on one line
    qint64 lastActivityMs = 0; // newest message, or creation without messages

    friend bool operator==(const SessionRow &, const SessionRow &) = default;
};

// The sessions as the sidebar lists them (see orderByActivity). `sync` turns a fresh list into row
// inserts, removals and changed roles, so the sidebar keeps its delegates and scroll position
// across reloads.
class SessionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ChatController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        TitleRole,
        DisplayTitleRole,
        ProviderRole,
        ModelRole,
        CostRole,
        PreviewRole,
        LastActivityRole, // milliseconds since the epoch
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void sync(const QList<SessionRow> &rows);

    // Newest activity first; of two with the same time the newer session first.
    static void orderByActivity(QList<SessionRow> &rows);

    [[nodiscard]] const QList<SessionRow> &rows() const { return m_rows; }
    [[nodiscard]] int indexOf(qint64 sessionId) const;
    [[nodiscard]] const SessionRow *find(qint64 sessionId) const;

Q_SIGNALS:
    void countChanged();

private:
    QList<SessionRow> m_rows;
};

} // namespace orvanto
