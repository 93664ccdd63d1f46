#pragma once

#include "core/bloc/bloc.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace orvanto {

class ObjectBoxStore;

// Finds the text in chat titles and message contents, case and accents folded. A new search
// replaces the one before it, which stops at its next slice.
struct SearchChats
{
    static constexpr const char *name = "SearchChats";
    QString query;
};

// One place the text was found: a chat's title (messageId 0) or one of its messages.
struct SearchHit
{
    std::uint64_t sessionId = 0;
    std::uint64_t messageId = 0;
    QString sessionTitle;
    // A line of the text around the match, and where the match lies in it.
    QString snippet;
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    // The message's time; for a title, the chat's creation.
    std::int64_t timestampMs = 0;
};

class SearchState
{
public:
    enum class Change {
        Initial,
        Started,   // query is new, hits are empty
        HitsAdded, // hits grew from `firstNew`
        Finished,  // the whole store was searched (or the hit limit reached)
    };
    struct Update
    {
        std::optional<QString> query{};
        std::optional<QList<SearchHit>> hits{};
        std::optional<bool> finished{};
        std::optional<bool> truncated{};
        Change change = Change::Initial;
        qsizetype firstNew = 0;
    };

    [[nodiscard]] SearchState copyWith(Update update) const;

    [[nodiscard]] const QString &query() const { return m_query; }
    // Titles first (newest chat first), then messages newest first.
    [[nodiscard]] const QList<SearchHit> &hits() const { return m_hits; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // More matched than are listed.
    [[nodiscard]] bool isTruncated() const { return m_truncated; }
    [[nodiscard]] Change change() const { return m_change; }
    [[nodiscard]] qsizetype firstNew() const { return m_firstNew; }

private:
    QString m_query;
    QList<SearchHit> m_hits;
    bool m_finished = true;
    bool m_truncated = false;
    Change m_change = Change::Initial;
    qsizetype m_firstNew = 0;
};

// Scans the store in slices of messages, newest first, handing over what each slice found so the
// first results show while older messages are still being read. The store must outlive it.
class SearchBloc : public Bloc<SearchState>
{
public:
    // Messages read per slice; between slices the event loop runs (typing goes on).
    static constexpr std::size_t sliceSize = 4000;
    static constexpr qsizetype maxHits = 200;
    // Characters of context before the match in a snippet, and the snippet's length.
    static constexpr qsizetype snippetLead = 40;
    static constexpr qsizetype snippetLength = 160;

    explicit SearchBloc(ObjectBoxStore &store, QObject *parent = nullptr);
    ~SearchBloc() override;

    // A one-line snippet of `text` around [start, start + length), and where the match lies in it.
    [[nodiscard]] static SearchHit snippetAround(const QString &text, qsizetype start,
                                                 qsizetype length);

private:
    QCoro::Task<> onSearchChats(SearchChats event);

    ObjectBoxStore &m_store;
    std::uint64_t m_generation = 0;
};

} // namespace orvanto
