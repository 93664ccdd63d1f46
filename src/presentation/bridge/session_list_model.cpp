#include "presentation/bridge/session_list_model.h"

#include "presentation/bridge/chat_format.h"

#include <QSet>

#include <algorithm>

namespace orvanto {

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SessionRow &row = m_rows.at(index.row());
    switch (role) {
    case SessionIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case Qt::DisplayRole:
    case DisplayTitleRole:
        return ChatFormat::displayTitle(row.title);
    case ProviderRole:
        return row.provider;
    case ModelRole:
        return row.model;
    case CostRole:
        return row.cost;
    case PreviewRole:
        return row.preview;
    case LastActivityRole:
        return row.lastActivityMs;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const
{
    return {{SessionIdRole, "sessionId"},
            {TitleRole, "title"},
            {DisplayTitleRole, "displayTitle"},
            {ProviderRole, "provider"},
            {ModelRole, "model"},
            {CostRole, "cost"},
            {PreviewRole, "preview"},
            {LastActivityRole, "lastActivity"}};
}

void SessionListModel::orderByActivity(QList<SessionRow> &rows)
{
    std::sort(rows.begin(), rows.end(), [](const SessionRow &a, const SessionRow &b) {
        if (a.lastActivityMs != b.lastActivityMs)
            return a.lastActivityMs > b.lastActivityMs;
        return a.id > b.id;
    });
}

int SessionListModel::indexOf(qint64 sessionId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == sessionId)
            return static_cast<int>(i);
    }
    return -1;
}

const SessionRow *SessionListModel::find(qint64 sessionId) const
{
    const int row = indexOf(sessionId);
    return row < 0 ? nullptr : &m_rows.at(row);
}

void SessionListModel::sync(const QList<SessionRow> &rows)
{
    const qsizetype before = m_rows.size();
    QSet<qint64> incoming;
    incoming.reserve(rows.size());
    for (const SessionRow &row : rows)
        incoming.insert(row.id);

    // Gone rows first, from the end so the indexes still to visit stay valid.
    for (qsizetype i = m_rows.size(); i-- > 0;) {
        if (incoming.contains(m_rows.at(i).id))
            continue;
        const int at = static_cast<int>(i);
        beginRemoveRows({}, at, at);
        m_rows.removeAt(i);
        endRemoveRows();
    }

    // Then row by row: a row found further down is moved up (new activity lifts one chat to the
    // top, and only that row moves, keeping every delegate), a new one is inserted where it
    // belongs, and only the roles that differ are reported as changed.
    for (qsizetype j = 0; j < rows.size(); ++j) {
        const SessionRow &next = rows.at(j);
        if (j >= m_rows.size() || m_rows.at(j).id != next.id) {
            qsizetype found = -1;
            for (qsizetype k = j + 1; k < m_rows.size(); ++k) {
                if (m_rows.at(k).id == next.id) {
                    found = k;
                    break;
                }
            }
            if (found < 0) {
                const int at = static_cast<int>(j);
                beginInsertRows({}, at, at);
                m_rows.insert(j, next);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {},
                          static_cast<int>(j));
            m_rows.move(found, j);
            endMoveRows();
        }
        const SessionRow &old = m_rows.at(j);
        QList<int> roles;
        if (old.title != next.title)
            roles << TitleRole << DisplayTitleRole << Qt::DisplayRole;
        if (old.provider != next.provider)
            roles << ProviderRole;
        if (old.model != next.model)
            roles << ModelRole;
        if (old.cost != next.cost)
            roles << CostRole;
        if (old.preview != next.preview)
            roles << PreviewRole;
        if (old.lastActivityMs != next.lastActivityMs)
            roles << LastActivityRole;
        if (!roles.isEmpty()) {
            m_rows[j] = next;
            const QModelIndex changed = index(static_cast<int>(j));
            Q_EMIT dataChanged(changed, changed, roles);
        }
    }
    // Only left when the fresh list named a session twice.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(m_rows.size() - 1));
        m_rows.remove(rows.size(), m_rows.size() - rows.size());
        endRemoveRows();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace orvanto
