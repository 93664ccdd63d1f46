#include "presentation/blocs/search_bloc.h"

#include "core/utils/event_loop_turn.h"
#include "core/utils/folded_matcher.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QHash>

#include <algorithm>

namespace orvanto {

SearchState SearchState::copyWith(Update update) const
{
    SearchState next = *this;
    if (update.query)
        next.m_query = std::move(*update.query);
    if (update.hits)
        next.m_hits = std::move(*update.hits);
    if (update.finished)
        next.m_finished = *update.finished;
    if (update.truncated)
        next.m_truncated = *update.truncated;
    next.m_change = update.change;
    next.m_firstNew = update.firstNew;
    return next;
}

SearchBloc::SearchBloc(ObjectBoxStore &store, QObject *parent)
    : Bloc(QStringLiteral("SearchBloc"), SearchState{}, parent), m_store(store)
{
    on<SearchChats>(&SearchBloc::onSearchChats);
}

SearchBloc::~SearchBloc()
{
    beginTeardown();
}

SearchHit SearchBloc::snippetAround(const QString &text, qsizetype start, qsizetype length)
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - start);
    qsizetype from = std::max<qsizetype>(0, start - snippetLead);
    // Start at a word where one is near, not in the middle of one.
    if (from > 0) {
        const qsizetype space = text.indexOf(u' ', from);
        if (space >= 0 && space < start)
            from = space + 1;
    }
    const qsizetype to = std::min(text.size(), std::max(start + length, from + snippetLength));
    QString snippet = text.mid(from, to - from);
    for (QChar &c : snippet) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    SearchHit hit;
    hit.matchStart = start - from;
    hit.matchLength = std::min(length, snippet.size() - hit.matchStart);
    if (from > 0) {
        snippet.prepend(QChar(0x2026));
        ++hit.matchStart;
    }
    if (to < text.size())
        snippet.append(QChar(0x2026));
    hit.snippet = snippet;
    return hit;
}

QCoro::Task<> SearchBloc::onSearchChats(SearchChats event)
{
    const BlocLifetime alive = lifetime();
    const std::uint64_t generation = ++m_generation;
    const FoldedMatcher matcher(event.query);
    emitState(state().copyWith({.query = event.query,
                                .hits = QList<SearchHit>{},
                                .finished = matcher.isEmpty(),
                                .truncated = false,
                                .change = SearchState::Change::Started}));
    if (matcher.isEmpty())
        co_return;

    // Titles first; the sessions also name the chats of message hits. A message whose chat is
    // gone is found nowhere.
    QHash<std::uint64_t, ChatSessionEntity> sessions;
    QList<SearchHit> titleHits;
    const QList<ChatSessionEntity> all = m_store.box<ChatSessionEntity>().getAll();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        sessions.insert(it->id, *it);
        const QByteArray title = it->title.toUtf8();
        if (const auto found = matcher.find(std::string_view(title.constData(), title.size()))) {
            const qsizetype start
                    = QString::fromUtf8(title.constData(), qsizetype(found->first)).size();
            const qsizetype end
                    = QString::fromUtf8(title.constData(), qsizetype(found->second)).size();
            SearchHit hit = snippetAround(it->title, start, end - start);
            hit.sessionId = it->id;
            hit.sessionTitle = it->title;
            hit.timestampMs = it->createdAt.toMSecsSinceEpoch();
            titleHits.append(hit);
        }
    }

    // Then the names of attached files: a chat is found by the file it was sent.
    const QList<AttachmentEntity> attachments = m_store.box<AttachmentEntity>().getAll();
    for (auto it = attachments.crbegin(); it != attachments.crend(); ++it) {
        const QByteArray name = it->fileName.toUtf8();
        const auto found = matcher.find(std::string_view(name.constData(), name.size()));
        if (!found)
            continue;
        const std::optional<ChatMessageEntity> message
                = m_store.box<ChatMessageEntity>().get(it->message.targetId());
        if (!message)
            continue;
        const auto session = sessions.constFind(message->session.targetId());
        if (session == sessions.constEnd())
            continue;
        const QString prefix = QStringLiteral("Attached: ");
        const qsizetype start = QString::fromUtf8(name.constData(), qsizetype(found->first)).size();
        const qsizetype end = QString::fromUtf8(name.constData(), qsizetype(found->second)).size();
        SearchHit hit = snippetAround(prefix + it->fileName, prefix.size() + start, end - start);
        hit.sessionId = session->id;
        hit.messageId = message->id;
        hit.sessionTitle = session->title;
        hit.timestampMs = message->timestamp.toMSecsSinceEpoch();
        titleHits.append(hit);
    }

    QList<SearchHit> hits = titleHits.mid(0, maxHits);
    bool truncated = titleHits.size() > maxHits;
    if (!hits.isEmpty())
        emitState(state().copyWith({.hits = hits, .change = SearchState::Change::HitsAdded}));

    std::uint64_t next = 0;
    do {
        const qsizetype before = hits.size();
        next = m_store.box<ChatMessageEntity>().scanTexts(
                next, sliceSize, [&](const MessageText &text) {
                    const auto session = sessions.constFind(text.sessionId);
                    if (session == sessions.constEnd())
                        return true;
                    const auto found = matcher.find(text.content);
                    if (!found)
                        return true;
                    if (hits.size() == maxHits) {
                        truncated = true;
                        return false;
                    }
                    // Only a hit is decoded, to cut its snippet.
                    const QString content = QString::fromUtf8(text.content.data(),
                                                              qsizetype(text.content.size()));
                    const qsizetype start
                            = QString::fromUtf8(text.content.data(), qsizetype(found->first))
                                      .size();
                    const qsizetype end
                            = QString::fromUtf8(text.content.data(), qsizetype(found->second))
                                      .size();
                    SearchHit hit = snippetAround(content, start, end - start);
                    hit.sessionId = text.sessionId;
                    hit.messageId = text.id;
                    hit.sessionTitle = session->title;
                    hit.timestampMs = text.timestampMs;
                    hits.append(hit);
                    return true;
                });
        if (hits.size() > before)
            emitState(state().copyWith(
                    {.hits = hits, .change = SearchState::Change::HitsAdded, .firstNew = before}));
        if (next == 0 || truncated)
            break;
        // Let the typing go on; a newer search takes over from here.
        co_await EventLoopTurn{};
        if (!alive || generation != m_generation)
            co_return;
    } while (true);
    emitState(state().copyWith(
            {.finished = true, .truncated = truncated, .change = SearchState::Change::Finished}));
}

} // namespace orvanto
