#pragma once

#include "infrastructure/storage/objectbox_entities.h"
#include "presentation/blocs/usage_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvanto {

// The detailed log of the analytics page: one row per listed message, in ascending id order, then
// one row per ledger entry (the spend of removed messages, labelled with its reason). A
// new list is merged in by id as row removals and inserts, so a refresh that adds a few messages
// inserts a few rows instead of rebuilding 100,000. Rows point into the state's own list (kept
// alive here), so nothing is copied per message. A row's text is read through the preview source
// when the row is first shown, and kept for the rows shown recently.
class UsageLogModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by UsageController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        PreviewRole,
        ProviderRole,
        ModelRole,
        SentAtRole,
        CostRole,
        TokensRole,
        ChatTitleRole,
        // "billed", "estimated", "unpriced" (tokens without a price), "removed" (a ledger row) or
        // "" (nothing to count).
        CostKindRole,
        // True for a question (its tokens went in, its money is the prompt's), false for an
        // answer or a ledger row.
        FromUserRole,
        CachedTokensRole,
        // The chat a message can be opened in; 0 for a ledger row or a message whose chat is gone.
        SessionIdRole,
    };
    Q_ENUM(Role)

    // The whole text of a stored message, by its id; empty when it cannot be read.
    using PreviewSource = std::function<QString(std::uint64_t messageId)>;

    using QAbstractListModel::QAbstractListModel;

    void setPreviewSource(PreviewSource source);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Makes the rows mirror `items` (ascending ids). Unchanged lists are recognised by their
    // shared data and cost nothing.
    void sync(const QList<MessageSummary> &items,
              const QHash<std::uint64_t, UsageSession> &sessions,
              const QList<SpendLedgerEntity> &ledger = {});

    // The row's words: the message's text without its Markdown marks, on one line.
    // The longest text a row shows; the rest is never laid out.
    static constexpr qsizetype previewLength = 240;

Q_SIGNALS:
    void countChanged();

private:
    void syncMessages(const QList<MessageSummary> &items,
                      const QHash<std::uint64_t, UsageSession> &sessions);
    [[nodiscard]] QString previewFor(std::uint64_t messageId) const;

    QList<MessageSummary> m_items;
    QHash<std::uint64_t, UsageSession> m_sessions;
    std::vector<const MessageSummary *> m_rows;
    PreviewSource m_previewSource;
    mutable QHash<std::uint64_t, QString> m_previews;
    QList<SpendLedgerEntity> m_ledger;
};

} // namespace orvanto
