#include "presentation/bridge/session_list_model.h"

#include "presentation/bridge/chat_format.h"

#include <QSet>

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
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const
{
    return {{SessionIdRole, "sessionId"}, {TitleRole, "title"}, {DisplayTitleRole, "displayTitle"},
            {ProviderRole, "provider"},   {ModelRole, "model"}, {CostRole, "cost"}};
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
    QSet<qint64> remaining;
    remaining.reserve(m_rows.size());
    for (const SessionRow &row : std::as_const(m_rows))
        remaining.insert(row.id);

    // One pass over both lists: rows that stay keep their delegates, gone rows are removed and new
    // ones inserted where they belong; only the roles that differ are reported as changed.
    qsizetype i = 0;
    qsizetype j = 0;
    while (j < rows.size()) {
        const SessionRow &next = rows.at(j);
        if (i < m_rows.size() && m_rows.at(i).id == next.id) {
            const SessionRow &old = m_rows.at(i);
            QList<int> roles;
            if (old.title != next.title)
                roles << TitleRole << DisplayTitleRole << Qt::DisplayRole;
            if (old.provider != next.provider)
                roles << ProviderRole;
            if (old.model != next.model)
                roles << ModelRole;
            if (old.cost != next.cost)
                roles << CostRole;
            if (!roles.isEmpty()) {
                m_rows[i] = next;
                const QModelIndex changed = index(static_cast<int>(i));
                Q_EMIT dataChanged(changed, changed, roles);
            }
            remaining.remove(next.id);
            ++i;
            ++j;
        } else if (i < m_rows.size()
                   && (!incoming.contains(m_rows.at(i).id) || remaining.contains(next.id))) {
            // Gone, or moved: a moved row is removed here and inserted again where it now is.
            remaining.remove(m_rows.at(i).id);
            const int at = static_cast<int>(i);
            beginRemoveRows({}, at, at);
            m_rows.removeAt(i);
            endRemoveRows();
        } else {
            const int at = static_cast<int>(i);
            beginInsertRows({}, at, at);
            m_rows.insert(i, next);
            endInsertRows();
            ++i;
            ++j;
        }
    }
    if (i < m_rows.size()) {
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(m_rows.size() - 1));
        m_rows.remove(i, m_rows.size() - i);
        endRemoveRows();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace orvanto
