#pragma once

#include "presentation/blocs/search_bloc.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// The search results as the sidebar lists them: the chat's title, the snippet as rich text with
// the match marked, and the date. A new search clears the rows; each slice of the scan appends.
class SearchResultModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by SearchController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QColor matchColor READ matchColor WRITE setMatchColor NOTIFY matchColorChanged)

public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        MessageIdRole,
        TitleRole,
        SnippetRole, // rich text, everything but the mark escaped
        PlainSnippetRole,
        TimestampRole, // milliseconds since the epoch
        IsTitleRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // {sessionId, messageId} of a row; an empty map out of range.
    [[nodiscard]] Q_INVOKABLE QVariantMap at(int row) const;

    void clear();
    void append(const QList<SearchHit> &hits, qsizetype from);

    [[nodiscard]] QColor matchColor() const { return m_matchColor; }
    void setMatchColor(const QColor &color);

    [[nodiscard]] const QList<SearchHit> &hits() const { return m_hits; }
    [[nodiscard]] static QString markedSnippet(const SearchHit &hit, const QColor &color);

Q_SIGNALS:
    void countChanged();
    void matchColorChanged();

private:
    QList<SearchHit> m_hits;
    QColor m_matchColor{QStringLiteral("#BAC3FF")};
};

} // namespace orvanto
