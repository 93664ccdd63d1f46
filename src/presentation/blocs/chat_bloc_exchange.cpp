#include "presentation/blocs/chat_bloc.h"

#include "core/providers/finish_note.h"
#include "core/utils/cost_estimator.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/blocs/budget_guard.h"
#include "presentation/blocs/chat_bloc_detail.h"
#include "presentation/blocs/exchange_history.h"
#include "presentation/blocs/message_tree.h"
#include "presentation/blocs/outgoing_attachments.h"
#include "presentation/blocs/session_title.h"
#include "presentation/blocs/spend_totals.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace orvanto {

using chat_bloc_detail::describe;
using chat_bloc_detail::newMessage;
using chat_bloc_detail::previewOf;

QCoro::Task<> ChatBloc::onStopStreaming(StopStreaming event)
{
    const QList<Exchange> running = m_exchanges.values();
    for (const Exchange &exchange : running) {
        if (exchange.sessionId == event.sessionId)
            exchange.cancellation->cancel();
    }
    co_return;
}

ChatSessionEntity ChatBloc::storeMessage(std::uint64_t sessionId, const ChatMessageEntity &message)
{
    // Read again right before the put: putting an older copy would undo a rename made meanwhile.
    auto &box = m_store.box<ChatSessionEntity>();
    std::optional<ChatSessionEntity> session = box.get(sessionId);
    if (!session)
        throw StoreError(
                QStringLiteral("Session %1 no longer exists.").arg(sessionId).toStdString());
    const QList<ChatMessageEntity> &stored = session->messages.toList();
    const MessageTree tree(stored);
    // A message without a parent link follows the newest one, as in a chat from before branches.
    const qsizetype parentAt = !message.parentId ? stored.size() - 1
            : *message.parentId == 0             ? -1
                                                 : tree.indexOf(*message.parentId);
    if (message.parentId && *message.parentId != 0 && parentAt < 0)
        throw StoreError("its question was deleted meanwhile");
    // The branch on screen moves on to the new message when it ended at its parent (or the new
    // message starts a branch of its own); a branch the user switched to meanwhile stays. A new
    // message is the chat's newest, which is what a leaf of 0 names: the message and the pointer
    // go into one write.
    const qsizetype leaf = tree.leaf(session->currentLeafId);
    if (parentAt < 0 || leaf == parentAt)
        session->currentLeafId = 0;
    else if (leaf >= 0)
        session->currentLeafId = stored.at(leaf).id;
    // Questions sent while this answer streamed follow its question for now; they go on after
    // the answer instead, so the chat reads in order rather than hiding the answer beside them.
    QList<ChatMessageEntity> following;
    if (message.role != QLatin1String("user") && parentAt >= 0) {
        for (qsizetype i = parentAt + 1; i < stored.size(); ++i) {
            if (tree.parentOf(i) == parentAt && stored.at(i).role == QLatin1String("user"))
                following.append(stored.at(i));
        }
    }
    session->messages.add(message);
    box.put(*session);
    if (following.isEmpty())
        return *session;
    const std::uint64_t answerId = session->messages.at(session->messages.size() - 1).id;
    for (ChatMessageEntity &question : following) {
        question.parentId = answerId;
        m_store.box<ChatMessageEntity>().put(question);
    }
    std::optional<ChatSessionEntity> now = box.get(sessionId);
    if (!now)
        throw StoreError(
                QStringLiteral("Session %1 no longer exists.").arg(sessionId).toStdString());
    static_cast<void>(now->messages.size());
    return *now;
}

void ChatBloc::settleQuestion(std::uint64_t messageId, const std::optional<BilledUsage> &billed,
                              bool failedWithoutAnswer)
{
    if (!billed && !failedWithoutAnswer)
        return;
    auto &box = m_store.box<ChatMessageEntity>();
    std::optional<ChatMessageEntity> question = box.get(messageId);
    if (!question)
        return;
    if (billed) {
        question->billedTokens = billed->promptTokens;
        question->cachedTokens = billed->cachedTokens;
        question->cacheWriteTokens = billed->cacheWriteTokens > 0
                ? std::optional<std::int64_t>(billed->cacheWriteTokens)
                : std::nullopt;
        if (billed->inputExact) {
            question->billedCost = billed->inputCost;
            if (!billed->inputCost)
                question->estimatedCost.reset(); // tokens known, money not: no price
        } else {
            question->billedCost.reset();
            question->estimatedCost = billed->inputCost;
        }
    } else {
        // Refused or never answered: the service bills nothing for it.
        question->estimatedTokens = 0;
        question->estimatedCost = 0.0;
        question->billedCost.reset();
    }
    box.put(*question);
}

std::optional<ChatSessionEntity> ChatBloc::currentAfterWrite(std::uint64_t sessionId,
                                                             const ChatSessionEntity &written) const
{
    if (state().currentSession() && state().currentSession()->id == sessionId)
        return written;
    return std::nullopt;
}

void ChatBloc::recordStoppedRequest(const Outgoing &out, const std::optional<BilledUsage> &billed)
{
    const std::int64_t tokens = billed ? billed->promptTokens : out.requestTokens;
    const std::optional<double> cost = billed && billed->inputCost
            ? billed->inputCost
            : promptCost(out.requestTokens, out.price);
    try {
        m_store.recordSpend(out.sessionId, spendreason::stoppedRequest, tokens, cost.value_or(0.0));
    } catch (const std::exception &) {
        // Only the spend of a request that brought nothing goes uncounted.
    }
}

QHash<std::uint64_t, QList<AttachmentEntity>> ChatBloc::storedAttachments(
        const QList<ChatMessageEntity> &messages)
{
    QList<std::uint64_t> questions;
    for (const ChatMessageEntity &message : messages) {
        if (message.role == QLatin1String("user"))
            questions.append(message.id);
    }
    return m_store.attachmentsOf(questions);
}

bool ChatBloc::refusedByBudget(std::uint64_t sessionId, std::optional<double> requestCost)
{
    std::optional<QString> refusal;
    try {
        refusal = budgetRefusal(m_store, m_month.now(), requestCost);
    } catch (const std::exception &error) {
        refusal = QStringLiteral("Could not read the budget: %1").arg(describe(error));
    }
    if (!refusal)
        return false;
    emitState(state().copyWith(
            {.error = std::move(refusal),
             .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
    return true;
}

void ChatBloc::endExchange(std::uint64_t exchangeId, std::uint64_t sessionId,
                           std::optional<ChatSessionEntity> current, std::optional<QString> error)
{
    m_exchanges.remove(exchangeId);
    QMap<std::uint64_t, StreamingAnswer> streams = state().streams();
    streams.remove(exchangeId);
    emitState(state().copyWith({.currentSession = std::move(current),
                                .streams = std::move(streams),
                                .error = std::move(error),
                                .change = {.kind = ChatChange::Kind::StreamEnded,
                                           .sessionId = sessionId,
                                           .exchangeId = exchangeId}}));
}

QList<AttachmentDraft> ChatBloc::storedDrafts(std::uint64_t messageId)
{
    QList<AttachmentDraft> drafts;
    const AttachmentFiles &files = m_store.attachmentFiles();
    for (const AttachmentEntity &attachment : m_store.attachmentsOf({messageId}).value(messageId)) {
        // A file gone missing is left out rather than the edit refused: the text still goes.
        if (std::optional<QByteArray> bytes = files.read(attachment.sha256))
            drafts.append({attachment.fileName, attachment.mimeType, std::move(*bytes)});
    }
    return drafts;
}

QCoro::Task<> ChatBloc::onSendMessage(SendMessage event)
{
    const BlocLifetime alive = lifetime();
    if (!state().currentSession())
        co_return;
    // The chat the question was asked in, also when another one is selected while its files are
    // prepared.
    const std::uint64_t sessionId = state().currentSession()->id;
    if (event.editOf != 0 && state().isStreamingIn(sessionId))
        co_return; // the branch to start from is still growing

    const std::shared_ptr<BaseAIProvider> provider = m_providers.find(event.provider);
    if (!provider && ProviderCatalog::isEndpointId(event.provider)) {
        // The session outlives its endpoint: its messages stay, but nobody can answer any more.
        emitState(state().copyWith(
                {.error = QStringLiteral("The endpoint of this chat (%1) has been removed in "
                                         "Settings; its messages stay readable, but it cannot "
                                         "answer any more. Start a new chat to go on.")
                                  .arg(event.provider),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
        co_return;
    }
    if (!provider)
        throw std::invalid_argument(
                QStringLiteral("No provider with id \"%1\".").arg(event.provider).toStdString());
    // An edited question keeps the files of the version it replaces, as its bubble showed them.
    if (event.editOf != 0 && event.attachments.isEmpty())
        event.attachments = storedDrafts(event.editOf);
    // Files the model cannot take are refused before anything is read, stored or sent.
    QList<MessageAttachment> outgoingFiles;
    std::int64_t fileTokens = 0;
    if (!event.attachments.isEmpty()) {
        std::optional<QString> refusal
                = attachmentsRefusal(event.attachments, event.provider, event.model);
        if (!refusal) {
            PreparedAttachments prepared
                    = co_await prepareAttachments(event.attachments, event.provider, event.model);
            if (!alive)
                co_return;
            refusal = std::move(prepared.error);
            outgoingFiles = std::move(prepared.attachments);
            fileTokens = prepared.tokens;
        }
        if (refusal) {
            emitState(state().copyWith(
                    {.error = QStringLiteral("Nothing was sent: %1.").arg(*refusal),
                     .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
            co_return;
        }
    }

    // Registered from the start, so StopStreaming or close() also stop an exchange that still
    // waits for its key.
    const std::uint64_t exchangeId = ++m_lastExchangeId;
    const auto cancellation = std::make_shared<StreamCancellation>();
    m_exchanges.insert(exchangeId, {sessionId, cancellation});

    // A provider that takes no key (a model server on this computer) never asks the key store.
    std::optional<QString> key = QString();
    if (provider->needsApiKey() && event.apiKey) {
        key = std::move(event.apiKey);
    } else if (provider->needsApiKey()) {
        key = co_await m_keys.getApiKey(event.provider);
        if (!alive)
            co_return;
    }
    if (!key || cancellation->isCancelled()) {
        m_exchanges.remove(exchangeId);
        co_return;
    }

    // History and the user message in one step, so both see the session as it is now.
    ChatSessionEntity written;
    QList<ChatMessage> history;
    ResolvedPrice price;
    std::int64_t requestTokens = 0;
    std::uint64_t questionId = 0;
    ChatRequestOptions options;
    std::optional<QHash<std::uint64_t, QList<AttachmentEntity>>> shownAttachments;
    try {
        std::optional<ChatSessionEntity> target = m_store.box<ChatSessionEntity>().get(sessionId);
        if (!target) {
            m_exchanges.remove(exchangeId);
            co_return;
        }
        // Only the branch the question goes into is its history: the one on screen, or for an
        // edited question the messages before the one it replaces.
        const QList<ChatMessageEntity> &stored = target->messages.toList();
        const MessageTree tree(stored);
        qsizetype parentAt = tree.leaf(target->currentLeafId);
        if (event.editOf != 0) {
            const qsizetype edited = tree.indexOf(event.editOf);
            if (edited < 0 || stored.at(edited).role != QLatin1String("user")) {
                m_exchanges.remove(exchangeId);
                emitState(state().copyWith(
                        {.error = QStringLiteral("The question to edit is no longer in this chat."),
                         .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
                co_return;
            }
            parentAt = tree.parentOf(edited);
        }
        QList<ChatMessageEntity> branch;
        for (const qsizetype at : tree.pathTo(parentAt))
            branch.append(stored.at(at));
        const std::uint64_t parentId = parentAt < 0 ? 0 : stored.at(parentAt).id;
        // The files of the branch's questions go out again with them.
        const HistoryAttachments sentBefore = historyAttachments(
                m_store.attachmentFiles(), storedAttachments(branch), event.provider, event.model);
        history = historyForNextRequest(branch, sentBefore.byMessage);
        // Read at each send, so a price set in the settings applies from the next message on.
        price = UserPrices(m_store).priceBook().resolve(event.provider, event.model);
        // Until the service reports usage, the question stands for the whole prompt it sends.
        options = requestOptions(*target);
        requestTokens
                = historyTokenEstimate(branch, options.systemPrompt, sentBefore.tokensByMessage)
                + CostEstimator::estimateTokens(event.content) + fileTokens;
        const std::optional<double> cost = promptCost(requestTokens, price);
        if (refusedByBudget(sessionId, cost)) {
            m_exchanges.remove(exchangeId);
            co_return;
        }
        titleFromFirstQuestion(*target, event.content, m_store);
        ChatMessageEntity question
                = newMessage(event.content, QStringLiteral("user"), requestTokens, cost);
        question.parentId = parentId;
        // The new question is the chat's newest message, which a leaf of 0 names: it and the
        // branch's new end are stored in one write.
        target->currentLeafId = 0;
        target->messages.add(question);
        if (event.attachments.isEmpty()) {
            m_store.box<ChatSessionEntity>().put(*target);
        } else {
            // The files are on disk before the message that names them is stored.
            QList<AttachmentEntity> staged
                    = stageAttachments(m_store.attachmentFiles(), event.attachments);
            m_store.putWithAttachments(*target, staged);
            if (state().currentSession() && state().currentSession()->id == sessionId) {
                QHash<std::uint64_t, QList<AttachmentEntity>> shown = state().attachments();
                shown.insert(target->messages.at(target->messages.size() - 1).id, staged);
                shownAttachments = std::move(shown);
            }
        }
        questionId = target->messages.at(target->messages.size() - 1).id;
        written = *target;
    } catch (const std::exception &error) {
        // Reported to the user through the state; nothing was sent and nothing else changed.
        m_exchanges.remove(exchangeId);
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not save your message: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
        co_return;
    }

    // A named object: a braced temporary in a co_await is destroyed twice by some compilers.
    Outgoing out{.exchangeId = exchangeId,
                 .sessionId = sessionId,
                 .provider = provider,
                 .key = *key,
                 .history = std::move(history),
                 .model = event.model,
                 .content = event.content,
                 .options = std::move(options),
                 .questionId = questionId,
                 .price = price,
                 .requestTokens = requestTokens,
                 .attachments = std::move(outgoingFiles),
                 .shownAttachments = std::move(shownAttachments),
                 .cancellation = cancellation};
    co_await streamAnswer(std::move(out), std::move(written));
}

QCoro::Task<> ChatBloc::onRegenerateAnswer(RegenerateAnswer event)
{
    const BlocLifetime alive = lifetime();
    const std::uint64_t sessionId = event.sessionId;
    if (state().isStreamingIn(sessionId))
        co_return; // one answer at a time is asked for
    std::optional<ChatSessionEntity> session;
    try {
        session = m_store.box<ChatSessionEntity>().get(sessionId);
    } catch (const std::exception &error) {
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not read the chat: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
        co_return;
    }
    if (!session)
        co_return;
    const QList<ChatMessageEntity> messages = currentBranch(*session);
    if (messages.size() < 2)
        co_return;
    const ChatMessageEntity answer = messages.at(messages.size() - 1);
    const ChatMessageEntity question = messages.at(messages.size() - 2);
    if (answer.role == QLatin1String("user") || question.role != QLatin1String("user"))
        co_return;
    const QString providerId = session->selectedProvider;
    const std::shared_ptr<BaseAIProvider> provider = m_providers.find(providerId);
    if (!provider && ProviderCatalog::isEndpointId(providerId)) {
        emitState(state().copyWith(
                {.error = QStringLiteral("The endpoint of this chat (%1) has been removed in "
                                         "Settings; it cannot answer any more.")
                                  .arg(providerId),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
        co_return;
    }
    if (!provider)
        throw std::invalid_argument(
                QStringLiteral("No provider with id \"%1\".").arg(providerId).toStdString());

    const std::uint64_t exchangeId = ++m_lastExchangeId;
    const auto cancellation = std::make_shared<StreamCancellation>();
    m_exchanges.insert(exchangeId, {sessionId, cancellation});

    std::optional<QString> key = QString();
    if (provider->needsApiKey() && event.apiKey) {
        key = std::move(event.apiKey);
    } else if (provider->needsApiKey()) {
        key = co_await m_keys.getApiKey(providerId);
        if (!alive)
            co_return;
    }
    if (!key || cancellation->isCancelled()) {
        m_exchanges.remove(exchangeId);
        co_return;
    }

    // The chat keeps showing the old answer until the new one has begun to arrive: a regenerate
    // that fails or is stopped before any text leaves the chat as it was.
    ResolvedPrice price;
    const QList<ChatMessageEntity> before = messages.first(messages.size() - 2);
    QList<ChatMessage> history;
    ChatRequestOptions options = requestOptions(*session);
    std::int64_t requestTokens = 0;
    QList<MessageAttachment> questionFiles;
    try {
        // The question goes out again with its files, and the history with theirs.
        const HistoryAttachments sentBefore
                = historyAttachments(m_store.attachmentFiles(), storedAttachments(messages),
                                     providerId, session->selectedModel);
        history = historyForNextRequest(before, sentBefore.byMessage);
        questionFiles = sentBefore.byMessage.value(question.id);
        requestTokens
                = historyTokenEstimate(before, options.systemPrompt, sentBefore.tokensByMessage)
                + CostEstimator::estimateTokens(question.content)
                + sentBefore.tokensByMessage.value(question.id, 0);
        price = UserPrices(m_store).priceBook().resolve(providerId, session->selectedModel);
    } catch (const std::exception &error) {
        m_exchanges.remove(exchangeId);
        emitState(state().copyWith(
                {.error = QStringLiteral("Could not read the prices: %1").arg(describe(error)),
                 .change = {.kind = ChatChange::Kind::Failed, .sessionId = sessionId}}));
        co_return;
    }
    if (refusedByBudget(sessionId, promptCost(requestTokens, price))) {
        m_exchanges.remove(exchangeId);
        co_return;
    }
    // A named object: a braced temporary in a co_await is destroyed twice by some compilers.
    Outgoing out{.exchangeId = exchangeId,
                 .sessionId = sessionId,
                 .provider = provider,
                 .key = *key,
                 .history = std::move(history),
                 .model = session->selectedModel,
                 .content = question.content,
                 .options = std::move(options),
                 .questionId = question.id,
                 .price = price,
                 .requestTokens = requestTokens,
                 .attachments = std::move(questionFiles),
                 .shownAttachments = std::nullopt,
                 .cancellation = cancellation,
                 .alternativeOf = answer.id};
    co_await streamAnswer(std::move(out), *session);
}

bool ChatBloc::askAgain(const Outgoing &out)
{
    std::optional<ChatMessageEntity> question
            = m_store.box<ChatMessageEntity>().get(out.questionId);
    if (!question)
        return false;
    // The question goes out again and is billed again: it starts over with the estimate of a new
    // send, and its earlier sending's spend moves into the ledger.
    question->estimatedTokens = out.requestTokens;
    question->estimatedCost = promptCost(out.requestTokens, out.price);
    question->billedTokens.reset();
    question->billedCost.reset();
    question->cachedTokens.reset();
    question->cacheWriteTokens.reset();
    return m_store.askAgain(*question);
}

QCoro::Task<> ChatBloc::streamAnswer(Outgoing out, ChatSessionEntity written)
{
    const std::uint64_t exchangeId = out.exchangeId;
    const std::uint64_t sessionId = out.sessionId;
    const StreamCancellationPtr cancellation = out.cancellation;
    const BlocLifetime alive = lifetime();
    const std::int64_t startedAtMs = QDateTime::currentMSecsSinceEpoch();
    {
        QMap<std::uint64_t, StreamingAnswer> streams = state().streams();
        streams.insert(exchangeId,
                       {exchangeId, sessionId, StreamingText(), StreamingText(), startedAtMs,
                        std::nullopt});
        // The chat list shows the question at once, not only when the answer has ended.
        QHash<std::uint64_t, SessionActivity> activity = state().sessionActivity();
        if (!written.messages.isEmpty()) {
            SessionActivity &entry = activity[sessionId];
            const ChatMessageEntity &last = written.messages.at(written.messages.size() - 1);
            entry.lastActivityMs = std::max<std::int64_t>(entry.lastActivityMs,
                                                          last.timestamp.toMSecsSinceEpoch());
            if (entry.preview.isEmpty())
                entry.preview = previewOf(written.messages.at(0).content);
        }
        emitState(state().copyWith({.currentSession = currentAfterWrite(sessionId, written),
                                    .streams = std::move(streams),
                                    .sessionActivity = std::move(activity),
                                    .attachments = std::move(out.shownAttachments),
                                    .change = {.kind = ChatChange::Kind::StreamStarted,
                                               .sessionId = sessionId,
                                               .exchangeId = exchangeId}}));
    }

    StreamingText thinking;
    // Measured from the request going out; the answer keeps them (AnswerTiming).
    QElapsedTimer clock;
    std::optional<std::int64_t> firstTokenMs;
    std::optional<std::int64_t> answerStartMs;
    std::optional<std::int64_t> lastThoughtMs;

    // Publishes the answer so far; other streams and fields come from the state of this moment.
    const auto publish = [&](const StreamingText &text, ChatChange::Kind kind, qsizetype offset) {
        if (m_exchanges.value(exchangeId).discarded)
            return;
        QMap<std::uint64_t, StreamingAnswer> streams = state().streams();
        streams.insert(exchangeId,
                       {exchangeId, sessionId, text, thinking, startedAtMs,
                        thinking.isEmpty() ? std::nullopt : answerStartMs});
        emitState(state().copyWith({.streams = std::move(streams),
                                    .change = {.kind = kind,
                                               .sessionId = sessionId,
                                               .exchangeId = exchangeId,
                                               .textOffset = offset}}));
    };

    // Regenerating: the branch ends at the question (which starts over) from the first text of
    // the new answer on; the old answer stays as an alternative. False once that failed: the
    // stream is stopped and the chat left as it was.
    bool replacing = out.alternativeOf != 0;
    std::optional<QString> replaceError;
    const auto replaceOnFirstText = [&]() {
        replacing = false;
        if (m_exchanges.value(exchangeId).discarded)
            return;
        try {
            if (!askAgain(out)) {
                replaceError = QStringLiteral("the chat changed meanwhile");
            } else if (std::optional<ChatSessionEntity> now
                       = m_store.box<ChatSessionEntity>().get(sessionId)) {
                // Loaded now, so the state holds the chat as it is at this moment.
                static_cast<void>(now->messages.size());
                written = *now;
                emitState(state().copyWith({.currentSession = currentAfterWrite(sessionId, written),
                                            .change = {.kind = ChatChange::Kind::SessionSelected,
                                                       .sessionId = sessionId}}));
            }
        } catch (const std::exception &error) {
            replaceError = describe(error);
        }
        if (replaceError)
            cancellation->cancel();
    };

    StreamingText answer;
    std::optional<QString> streamError;
    // Where the provider's failure text begins in the answer; -1 while the answer has not failed.
    qsizetype errorStart = -1;
    bool answered = false; // some answer text arrived, so the service worked on the question
    const auto report = std::make_shared<StreamReport>();
    qsizetype fragmentIndex = 0; // of the stream's fragments, the next one
    {
        QCoro::AsyncGenerator<QString> stream = out.provider->sendMessageStream(
                out.key, std::move(out.history), out.model, out.content, cancellation, report,
                out.options, std::move(out.attachments));
        try {
            clock.start();
            auto it = co_await stream.begin();
            if (!alive)
                co_return;
            while (it != stream.end()) {
                // The text so far was reasoning whose opening the service's prompt held: it is
                // in the reasoning read below, and the answer starts over with this fragment. A
                // fragment before that point which comes once the report tells of it is
                // reasoning already shown as such, never as answer.
                const qsizetype index = fragmentIndex++;
                const bool startsOver = report->answerRestartsAt == index;
                const bool reasoning = report->answerRestartsAt > index;
                if (startsOver) {
                    answer = StreamingText();
                    answerStartMs.reset();
                }
                const qsizetype before = answer.size();
                // A failure is the stream's last fragment; any fragment after one was not.
                errorStart = (*it).startsWith(QLatin1String("Error: ")) ? before : -1;
                const bool text = errorStart < 0 && !(*it).isEmpty() && !reasoning;
                answered = answered || text;
                // The reasoning is read from the report: only what came since the last fragment.
                const qsizetype thoughtBefore = thinking.size();
                if (report->thinking.size() > thoughtBefore) {
                    thinking = thinking.appended(report->thinking.since(thoughtBefore));
                    lastThoughtMs = clock.elapsed();
                }
                if ((text || thinking.size() > thoughtBefore) && !firstTokenMs)
                    firstTokenMs = clock.elapsed();
                if (text && !answerStartMs)
                    answerStartMs = clock.elapsed();
                if (replacing && answered) {
                    replaceOnFirstText();
                    if (replaceError)
                        break;
                }
                // Starting over tells both at once: the reasoning and the answer replaced.
                if (thinking.size() > thoughtBefore && !startsOver)
                    publish(answer, ChatChange::Kind::StreamThinking, thoughtBefore);
                if (reasoning
                    || ((*it).isEmpty() && thinking.size() > thoughtBefore && !startsOver)) {
                    co_await ++it;
                    if (!alive)
                        co_return;
                    continue;
                }
                answer = answer.appended(*it);
                publish(answer,
                        startsOver ? ChatChange::Kind::StreamTextReplaced
                                   : ChatChange::Kind::StreamText,
                        before);
                co_await ++it;
                if (!alive)
                    co_return;
            }
        } catch (const std::exception &error) {
            streamError = describe(error);
        } catch (...) {
            streamError = QStringLiteral("unknown error");
        }
    }
    if (!alive)
        co_return;
    if (m_exchanges.value(exchangeId).discarded) {
        // The session is gone; its streaming row went with it.
        m_exchanges.remove(exchangeId);
        co_return;
    }
    if (report->usageRejected)
        std::fputs("Usage report ignored: the service sent token counts no request can have.\n",
                   stdout);
    const std::optional<BilledUsage> billed = billedUsage(*report, out.price);
    if (replaceError || replacing) {
        // Nothing of a new answer arrived (or it could not take the old one's place): the old
        // answer stays, and a failure is told instead of stored.
        const bool stopped
                = !replaceError && !streamError && errorStart < 0 && cancellation->isCancelled();
        if (stopped)
            recordStoppedRequest(out, billed);
        std::optional<QString> error;
        if (replaceError)
            error = QStringLiteral("Could not ask for the answer again: %1").arg(*replaceError);
        else if (streamError)
            error = QStringLiteral("The answer could not be asked for again: %1").arg(*streamError);
        else if (errorStart >= 0)
            error = QStringLiteral("The answer could not be asked for again: %1")
                            .arg(answer.toString().mid(errorStart + 7));
        endExchange(exchangeId, sessionId, std::nullopt, std::move(error));
        if (stopped)
            add(LoadSessions{});
        co_return;
    }
    if (streamError) {
        answer = StreamingText(QStringLiteral("Error: ") + *streamError);
        errorStart = 0;
        publish(answer, ChatChange::Kind::StreamTextReplaced, 0);
    } else if (cancellation->isCancelled() && answer.size() == 0) {
        // Stopped before any text came: there is no answer to keep, only the question, which
        // keeps its estimate (the request went out) or takes what the service reported.
        try {
            settleQuestion(out.questionId, billed, false);
        } catch (const std::exception &) {
            // The question keeps its estimate.
        }
        endExchange(exchangeId, sessionId, std::nullopt, std::nullopt);
        add(LoadSessions{});
        co_return;
    }

    const QString content = answer.toString();
    const AnswerEstimate estimate = estimateAnswer(content, errorStart, ModelPricing{});
    std::optional<double> estimatedCost;
    if (out.price.isKnown())
        estimatedCost
                = perMillionCost(estimate.tokens, out.price.forPrompt(out.requestTokens).output);
    ChatMessageEntity reply
            = newMessage(content, QStringLiteral("assistant"), estimate.tokens, estimatedCost);
    reply.parentId = out.questionId;
    if (report->completed)
        reply.finishNote = finishNote(report->finishReason);
    else if (cancellation->isCancelled() && errorStart < 0)
        reply.finishNote = stoppedNote();
    reply.thinking = thinking.toString().trimmed();
    reply.durationMs
            = clock.isValid() ? std::optional<std::int64_t>(clock.elapsed()) : std::nullopt;
    reply.firstTokenMs = firstTokenMs;
    // Reasoning shown or only reported (a reasoning model that keeps its thoughts to itself): the
    // time before the answer's text is the time the model thought.
    if (!reply.thinking.isEmpty() || report->reasoningTokens.value_or(0) > 0)
        reply.thinkingMs = answerStartMs ? answerStartMs : lastThoughtMs;
    if (billed && report->completionTokens) {
        reply.billedTokens = billed->outputTokens;
        reply.reasoningTokens = billed->reasoningTokens;
        reply.billedCost = billed->outputCost;
        if (!billed->outputCost)
            reply.estimatedCost.reset();
    } else if (billed && billed->outputCost && *billed->outputCost > 0.0) {
        // A charge named without output tokens still counts, on the answer.
        reply.billedTokens = 0;
        reply.billedCost = billed->outputCost;
    }
    try {
        settleQuestion(out.questionId, billed, errorStart >= 0 && !answered);
        written = storeMessage(sessionId, reply);
    } catch (const std::exception &error) {
        // The answer is gone with the failed write; the streaming state must still end, and the
        // state's error tells the user why.
        endExchange(exchangeId, sessionId, std::nullopt,
                    QStringLiteral("Could not save the answer: %1").arg(describe(error)));
        co_return;
    }
    endExchange(exchangeId, sessionId, currentAfterWrite(sessionId, written), std::nullopt);
    add(LoadSessions{});
}

} // namespace orvanto
