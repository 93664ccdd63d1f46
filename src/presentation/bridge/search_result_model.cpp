#include "presentation/bridge/search_result_model.h"

#include "presentation/bridge/chat_format.h"

#include <algorithm>

namespace orvanto {

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchHit &hit = m_hits.at(index.row());
    switch (role) {
    case SessionIdRole:
        return QVariant::fromValue(qint64(hit.sessionId));
    case MessageIdRole:
        return QVariant::fromValue(qint64(hit.messageId));
    case TitleRole:
    case Qt::DisplayRole:
        return ChatFormat::displayTitle(hit.sessionTitle);
    case SnippetRole:
        return markedSnippet(hit, m_matchColor);
    case PlainSnippetRole:
        return hit.snippet;
    case TimestampRole:
        return QVariant::fromValue(qint64(hit.timestampMs));
    case IsTitleRole:
        return hit.messageId == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const
{
    return {{SessionIdRole, "sessionId"},
            {MessageIdRole, "messageId"},
            {TitleRole, "title"},
            {SnippetRole, "snippet"},
            {PlainSnippetRole, "plainSnippet"},
            {TimestampRole, "timestamp"},
            {IsTitleRole, "isTitle"}};
}

QVariantMap SearchResultModel::at(int row) const
{
    if (row < 0 || row >= m_hits.size())
        return {};
    const SearchHit &hit = m_hits.at(row);
    return {{QStringLiteral("sessionId"), double(hit.sessionId)},
            {QStringLiteral("messageId"), double(hit.messageId)}};
}

void SearchResultModel::clear()
{
    if (m_hits.isEmpty())
        return;
    beginResetModel();
    m_hits.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void SearchResultModel::append(const QList<SearchHit> &hits, qsizetype from)
{
    if (from >= hits.size())
        return;
    const int first = int(m_hits.size());
    beginInsertRows({}, first, first + int(hits.size() - from) - 1);
    m_hits.append(hits.mid(from));
    endInsertRows();
    Q_EMIT countChanged();
}

void SearchResultModel::setMatchColor(const QColor &color)
{
    if (color == m_matchColor)
        return;
    m_matchColor = color;
    Q_EMIT matchColorChanged();
    if (!m_hits.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_hits.size()) - 1), {SnippetRole});
}

QString SearchResultModel::markedSnippet(const SearchHit &hit, const QColor &color)
{
    const QString &text = hit.snippet;
    const qsizetype start = std::clamp<qsizetype>(hit.matchStart, 0, text.size());
    const qsizetype length = std::clamp<qsizetype>(hit.matchLength, 0, text.size() - start);
    return text.left(start).toHtmlEscaped()
            + QStringLiteral("<font color=\"%1\"><b>").arg(color.name())
            + text.mid(start, length).toHtmlEscaped() + QStringLiteral("</b></font>")
            + text.mid(start + length).toHtmlEscaped();
}

} // namespace orvanto
