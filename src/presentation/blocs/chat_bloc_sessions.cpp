/*
 * Turns chat events into reads and writes of the store, then publishes the outcome with emitState,
 * whose change field tells listeners what happened and, when one chat is concerned, to which. The
 * store is written before the state shows the result, so what is on screen follows what was saved.
 * Creating, renaming, reconfiguring, copying or deleting adds LoadSessions afterwards, which
 * rebuilds the list and the totals; switching a branch only refreshes the current chat through
 * showStoredSession. Work on branches goes through MessageTree, which answers in positions within
 * the message list, while the store and the events use ids.
 */
#include "presentation/blocs/chat_bloc.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/chat_bloc_detail.h"
#include "presentation/blocs/exchange_history.h"
#include "presentation/blocs/message_tree.h"
#include "presentation/blocs/spend_totals.h"

#include <algorithm>
#include <exception>

namespace orvanto {

using chat_bloc_detail::describe;
using chat_bloc_detail::newMessage;
using chat_bloc_detail::previewOf;

// Rebuilds the list in steps that depend on each other: one pass over the message summaries gives
// totals, last activity and first message ids; the previews are then read by those ids; chats
// still without an entry are filled in last.
QCoro::Task<> ChatBloc::onLoadSessions(LoadSessions)
{
    QList<ChatSessionEntity> sessions = m_store.box<ChatSessionEntity>().getAll();
    // Totals and activity come from the stored numbers in one pass; of the texts only each
    // session's first message is read, for its preview. A damaged message leaves the list whole:
    // its own chat says it cannot be read when opened.
    QHash<std::uint64_t, SessionActivity> activity;
    // Session id to the id of the first message the pass reports for it.
    QHash<std::uint64_t, std::uint64_t> firstMessage;
    SpendTotals spend = loadSpendTotals(
            m_store, m_month.now(),
            [&](const MessageSummary &summary) {
                // An id of 0 means the message points to no session, so there is no row in the
                // list to give activity to.
                if (summary.sessionId == 0)
                    return;
                SessionActivity &entry = activity[summary.sessionId];
                // Taking the larger value makes the order of the messages irrelevant: an entry at
                // 900 stays there when a message stamped 700 comes later.
                entry.lastActivityMs = std::max(entry.lastActivityMs, summary.timestampMs);
                if (!firstMessage.contains(summary.sessionId))
                    firstMessage.insert(summary.sessionId, summary.id);
            },
            true);
    if (spend.damagedMessages > 0)
        qWarning("ChatBloc: %zu stored messages are damaged; the totals leave them out",
                 spend.damagedMessages);
    auto &messages = m_store.box<ChatMessageEntity>();
    try {
        // The batch is a single call, so when it throws there is no partial result, and the
        // fallback below starts again from the full set of ids.
        for (const ChatMessageEntity &message : messages.getMany(firstMessage.values()))
            activity[message.session.targetId()].preview = previewOf(message.content);
    } catch (const StoreError &) {
        // One at a time, so that a damaged one costs only its own preview.
        for (const std::uint64_t id : std::as_const(firstMessage)) {
            try {
                // An id that no longer has a message is passed over. A chat whose first message
                // cannot be read keeps the entry with its last activity and merely lacks a
                // preview.
                if (const std::optional<ChatMessageEntity> message = messages.get(id))
                    activity[message->session.targetId()].preview = previewOf(message->content);
            } catch (const StoreError &) { }
        }
    }
    // Must run after the message pass, since a missing entry is what marks a chat without
    // messages. Such a chat counts as last active when it was created and has an empty preview.
    for (const ChatSessionEntity &session : std::as_const(sessions)) {
        if (!activity.contains(session.id))
            activity.insert(session.id, {session.createdAt.toMSecsSinceEpoch(), QString()});
    }
    // The collections are moved into the new state, so nothing may read them after this point.
    emitState(state().copyWith({.sessions = std::move(sessions),
                                .sessionCosts = std::move(spend.bySession),
                                .sessionActivity = std::move(activity),
                                .totalCost = spend.total,
                                .monthCost = spend.month,
                                .monthMarks = spend.monthMarks,
                                .monthStart = std::move(spend.monthStart),
                                .change = {.kind = ChatChange::Kind::SessionsLoaded}}));
    co_return;
}

// The entity is put without an id, and the id that put returns is the one selected. The list is
// asked for before the selection.
QCoro::Task<> ChatBloc::onNewSession(NewSession event)
{
    ChatSessionEntity session;
    session.selectedProvider = event.provider;
    session.selectedModel = event.model;
    setRequestOptions(session, event.options);
    const std::uint64_t id = m_store.box<ChatSessionEntity>().put(session);
    add(LoadSessions{});
    add(SelectSession{id});
    co_return;
}

QCoro::Task<> ChatBloc::onSelectSession(SelectSession event)
{
    std::optional<ChatSessionEntity> session;
    std::optional<QString> fault;
    QHash<std::uint64_t, QList<AttachmentEntity>> attachments;
    try {
        session = m_store.box<ChatSessionEntity>().get(event.sessionId);
        // Read now rather than when a view first looks: a damaged message must show here, as this
        // chat's fault, not escape from whoever draws the chat.
        if (session) {
            // The relation loads on first access, so asking for its size is what reads the
            // messages; the number itself is not needed.
            static_cast<void>(session->messages.size());
            attachments = storedAttachments(session->messages.toList());
        }
    } catch (const std::exception &error) {
        attachments.clear();
        fault = describe(error);
        // The chat stays selected with no messages, so nothing of the chat shown before remains.
        ChatSessionEntity unreadable;
        // The id must be kept, because other handlers compare it with the current session's id to
        // decide whether a change concerns the chat on screen.
        unreadable.id = event.sessionId;
        // A value here means the session itself was read and the failure came later, from its
        // messages or attachments, so its own fields can still be used.
        if (session) {
            unreadable.title = session->title;
            unreadable.createdAt = session->createdAt;
            unreadable.selectedModel = session->selectedModel;
            unreadable.selectedProvider = session->selectedProvider;
        } else {
            const auto known = std::find_if(
                    state().sessions().cbegin(), state().sessions().cend(),
                    [&](const ChatSessionEntity &entry) { return entry.id == event.sessionId; });
            if (known != state().sessions().cend()) {
                unreadable.title = known->title;
                unreadable.selectedModel = known->selectedModel;
                unreadable.selectedProvider = known->selectedProvider;
            }
        }
        session = std::move(unreadable);
    }
    emitState(state().copyWith(
            {.currentSession = std::move(session),
             .currentSessionFault = std::move(fault),
             .attachments = std::move(attachments),
             .change = {.kind = ChatChange::Kind::SessionSelected, .sessionId = event.sessionId}}));
    co_return;
}

// Reads the whole entity and puts it back, so everything but the title is written as it was. An
// unknown id changes nothing.
QCoro::Task<> ChatBloc::onRenameSession(RenameSession event)
{
    auto &box = m_store.box<ChatSessionEntity>();
    std::optional<ChatSessionEntity> session = box.get(event.sessionId);
    if (!session)
        co_return;
    session->title = event.newTitle;
    box.put(*session);
    add(LoadSessions{});
}

// Merges the given parts into the options read from the store at this moment, not into those held
// in the state, so an earlier edit of the other part is not overwritten.
QCoro::Task<> ChatBloc::onSetSessionOptions(SetSessionOptions event)
{
    auto &box = m_store.box<ChatSessionEntity>();
    std::optional<ChatSessionEntity> session;
    try {
        session = box.get(event.sessionId);
        if (!session)
            co_return;
        ChatRequestOptions options = requestOptions(*session);
        if (event.systemPrompt)
            options.systemPrompt = *event.systemPrompt;
        // The parameters replace the options as a whole, so the prompt is set aside and put back.
        // With "A" stored and parameters that carry "B", the result keeps "A"; if the event also
        // gives the prompt "C", that was applied above and "C" is kept.
        if (event.parameters) {
            const QString prompt = options.systemPrompt;
            options = *event.parameters;
            options.systemPrompt = prompt;
        }
        setRequestOptions(*session, options);
        box.put(*session);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error
                 = QStringLiteral("Could not save the chat's settings: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = event.sessionId}}));
        co_return;
    }
    // Only the chat on screen needs its entity replaced; for another one the reloaded list is
    // enough.
    if (state().currentSession() && state().currentSession()->id == event.sessionId) {
        // Loaded now, so the state holds the chat as it is at this moment.
        static_cast<void>(session->messages.size());
        emitState(state().copyWith({.currentSession = std::move(session),
                                    .change = {.kind = ChatChange::Kind::SessionSelected,
                                               .sessionId = event.sessionId}}));
    }
    add(LoadSessions{});
}

QCoro::Task<> ChatBloc::onDeleteSession(DeleteSession event)
{
    // Stopped before the session goes, and marked so that what they received is not stored.
    for (auto it = m_exchanges.begin(); it != m_exchanges.end(); ++it) {
        // The flag has to be set on the entry in m_exchanges itself; setting it on the copies
        // below would be lost.
        if (it->sessionId == event.sessionId)
            it->discarded = true;
    }
    // All entries are marked before the first cancel. The loop then walks a copy, so it stays
    // valid even if cancelling leads to entries being removed from m_exchanges.
    const QList<Exchange> running = m_exchanges.values();
    for (const Exchange &exchange : running) {
        if (exchange.sessionId == event.sessionId)
            exchange.cancellation->cancel();
    }
    if (!m_store.removeSession(event.sessionId))
        co_return;
    QMap<std::uint64_t, StreamingAnswer> streams = state().streams();
    // Works on a copy of the map and drops the deleted chat's answers, so the new state no longer
    // reports them as streaming.
    streams.removeIf([&](const auto &entry) { return entry.value().sessionId == event.sessionId; });
    // Determined from the state as it is before the emit, which may clear the current session.
    const bool wasCurrent
            = state().currentSession() && state().currentSession()->id == event.sessionId;
    emitState(state().copyWith(
            {.clearCurrentSession = wasCurrent,
             .streams = std::move(streams),
             .change = {.kind = ChatChange::Kind::SessionDeleted, .sessionId = event.sessionId}}));
    add(LoadSessions{});
}

// Refreshes the chat on screen after a branch was switched or a message deleted. It reads from the
// store again because the entity the caller holds was loaded before the change and may still
// contain removed messages. If another chat is current, or the session is gone, nothing is
// emitted.
void ChatBloc::showStoredSession(std::uint64_t sessionId)
{
    if (!state().currentSession() || state().currentSession()->id != sessionId)
        return;
    std::optional<ChatSessionEntity> now = m_store.box<ChatSessionEntity>().get(sessionId);
    if (!now)
        return;
    // Loaded now, so the state holds the chat as it is at this moment.
    static_cast<void>(now->messages.size());
    emitState(state().copyWith(
            {.currentSession = std::move(now),
             .change = {.kind = ChatChange::Kind::SessionSelected, .sessionId = sessionId}}));
}

// Only the id of the branch's last message is stored; the rest of the branch is derived from it by
// walking up the tree. Choosing a branch therefore means finding the right leaf.
QCoro::Task<> ChatBloc::onSwitchBranch(SwitchBranch event)
{
    if (state().isStreamingIn(event.sessionId))
        co_return;
    try {
        auto &box = m_store.box<ChatSessionEntity>();
        std::optional<ChatSessionEntity> session = box.get(event.sessionId);
        if (!session)
            co_return;
        const QList<ChatMessageEntity> &messages = session->messages.toList();
        // The tree answers with positions in this list, so the list must stay unchanged while the
        // tree is in use, and a position has to be turned into an id before it is stored.
        const MessageTree tree(messages);
        const qsizetype target = tree.indexOf(event.messageId);
        if (target < 0)
            co_return;
        const qsizetype shown = tree.leaf(session->currentLeafId);
        if (event.onlyIfHidden && tree.pathTo(shown).contains(target))
            co_return;
        // The chosen message may lie in the middle of a branch, so the walk goes on down to a
        // leaf. If message 5 is followed by 6 and a newer 9, and 9 by 10, choosing 5 stores 10.
        const std::uint64_t leaf = messages.at(tree.newestLeafBelow(target)).id;
        // The branch is already the one shown, so neither a write nor a new state is needed.
        if (messages.at(shown).id == leaf)
            co_return;
        session->currentLeafId = leaf;
        box.put(*session);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not switch the branch: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = event.sessionId}}));
        co_return;
    }
    showStoredSession(event.sessionId);
}

// Works out which branch to show before anything is removed, because the neighbours and the parent
// can only be found while the message is still in the tree.
QCoro::Task<> ChatBloc::onDeleteMessage(DeleteMessage event)
{
    if (state().isStreamingIn(event.sessionId))
        co_return;
    try {
        std::optional<ChatSessionEntity> session
                = m_store.box<ChatSessionEntity>().get(event.sessionId);
        if (!session)
            co_return;
        const QList<ChatMessageEntity> &messages = session->messages.toList();
        const MessageTree tree(messages);
        const qsizetype target = tree.indexOf(event.messageId);
        if (target < 0)
            co_return;
        // Collected as ids, since removeBranch works on the store and knows nothing of positions
        // in this list.
        QList<std::uint64_t> removed;
        for (const qsizetype at : tree.subtree(target))
            removed.append(messages.at(at).id);
        // A branch on screen that goes through the message moves to a neighbouring alternative,
        // or ends where the message was; another branch stays on screen.
        const qsizetype leaf = tree.leaf(session->currentLeafId);
        const QList<qsizetype> path = tree.pathTo(leaf);
        // Stays the result when the branch on screen does not pass through the message; 0 stands
        // for no leaf.
        std::uint64_t newLeaf = leaf >= 0 ? messages.at(leaf).id : 0;
        if (path.contains(target)) {
            // The earlier alternative is preferred, then the later one; getting the target itself
            // back means there is none in that direction. With alternatives 4, 7 and 9, deleting 7
            // leads to the branch below 4, and deleting 4 to the one below 7. Without alternatives
            // the branch ends at the parent, and for a first message nothing is left, hence 0.
            qsizetype neighbour = tree.alternativeAt(target, -1);
            if (neighbour == target)
                neighbour = tree.alternativeAt(target, 1);
            if (neighbour != target)
                newLeaf = messages.at(tree.newestLeafBelow(neighbour)).id;
            else if (tree.parentOf(target) >= 0)
                newLeaf = messages.at(tree.parentOf(target)).id;
            else
                newLeaf = 0;
        }
        // The messages and the new leaf go to the store in one call. If it reports false, the
        // screen and the list are left alone.
        if (!m_store.removeBranch(event.sessionId, removed, newLeaf))
            co_return;
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not delete the message: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = event.sessionId}}));
        co_return;
    }
    showStoredSession(event.sessionId);
    // The deleted message may have supplied the chat's preview or its last activity, so the list
    // is read again.
    add(LoadSessions{});
}

// Builds the new chat entirely in memory and stores it with one put; the source is only read.
QCoro::Task<> ChatBloc::onBranchIntoNewChat(BranchIntoNewChat event)
{
    // Declared outside the try because the selection at the end needs it. Every path that leaves
    // it at 0 returns before that.
    std::uint64_t id = 0;
    try {
        std::optional<ChatSessionEntity> source
                = m_store.box<ChatSessionEntity>().get(event.sessionId);
        if (!source)
            co_return;
        const QList<ChatMessageEntity> &messages = source->messages.toList();
        const MessageTree tree(messages);
        const qsizetype target = tree.indexOf(event.messageId);
        if (target < 0)
            co_return;
        ChatSessionEntity copy;
        copy.title = source->title;
        copy.selectedProvider = source->selectedProvider;
        copy.selectedModel = source->selectedModel;
        setRequestOptions(copy, requestOptions(*source));
        // The path ends at the chosen message, so later messages and other branches are left out:
        // on the branch 1, 2, 5, 6 with 5 chosen, the copies are of 1, 2 and 5.
        for (const qsizetype at : tree.pathTo(target)) {
            const ChatMessageEntity &original = messages.at(at);
            // What was paid for stays with the original: the copy counts its text, not money.
            ChatMessageEntity message
                    = newMessage(original.content, original.role, 0, std::optional<double>(0.0));
            // Keeps the time at which the message was written instead of the time of copying.
            message.timestamp = original.timestamp;
            message.finishNote = original.finishNote;
            copy.messages.add(message);
        }
        // The copies go in one after the other, so each follows the one before it.
        id = m_store.box<ChatSessionEntity>().put(copy);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error
                 = QStringLiteral("Could not branch into a new chat: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = event.sessionId}}));
        co_return;
    }
    add(LoadSessions{});
    add(SelectSession{id});
}

} // namespace orvanto
