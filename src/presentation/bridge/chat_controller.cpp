/*
 * Sits between QML and ChatBloc: calls from QML become events added to the bloc, and its state
 * changes come back through onStateChanged(), which updates the session list, the message rows and
 * the costs. Sending, editing and regenerating first wait in a coroutine for the API key, so what
 * was true before the wait has to be checked again after it. Streaming text takes a throttled path
 * of its own that touches only the streaming row. m_currentId names the session on screen, and
 * most members about the current chat describe that session.
 */
#include "presentation/bridge/chat_controller.h"

#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "core/utils/message_cost.h"
#include "core/utils/spend_text.h"
#include "core/utils/usage_cost.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/blocs/budget_guard.h"
#include "presentation/blocs/chat_export.h"
#include "presentation/blocs/chat_export_files.h"
#include "presentation/blocs/outgoing_attachments.h"
#include "presentation/blocs/exchange_history.h"
#include "presentation/blocs/message_tree.h"
#include "presentation/blocs/provider_catalog.h"
#include "presentation/blocs/provider_names.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_format.h"
#include "presentation/bridge/chat_parameters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QSaveFile>
#include <QStandardPaths>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace orvanto {

namespace {

// Each attachment becomes a plain map whose keys QML reads directly. The size text and the image
// test are worked out here, so the view needs no rules about MIME types.
QVariantList attachmentRows(const QList<AttachmentEntity> &attachments)
{
    QVariantList rows;
    for (const AttachmentEntity &attachment : attachments) {
        rows.append(QVariantMap{{QStringLiteral("sha256"), attachment.sha256},
                                {QStringLiteral("fileName"), attachment.fileName},
                                {QStringLiteral("mimeType"), attachment.mimeType},
                                {QStringLiteral("sizeText"), attachmentSizeText(attachment.size)},
                                {QStringLiteral("isImage"),
                                 attachmentKind(attachment.mimeType) == AttachmentKind::Image},
                                {QStringLiteral("width"), qint64(attachment.width)},
                                {QStringLiteral("height"), qint64(attachment.height)}});
    }
    return rows;
}

// `at` is the message's index in the full list the tree was built from, not its position on the
// branch. A message without attachments is absent from the hash and gets an empty list.
MessageRow toRow(const ChatMessageEntity &message, const MessageTree &tree, qsizetype at,
                 const QHash<std::uint64_t, QList<AttachmentEntity>> &attachments)
{
    return MessageRow{.id = static_cast<qint64>(message.id),
                      .content = message.content,
                      .role = message.role,
                      .estimatedTokens = message.estimatedTokens,
                      .estimatedCost = message.estimatedCost,
                      .finishNote = message.finishNote,
                      .billedTokens = message.billedTokens,
                      .billedCost = message.billedCost,
                      .cachedTokens = message.cachedTokens,
                      .reasoningTokens = message.reasoningTokens,
                      .errorStart = failedAnswerErrorStart(message),
                      .cacheWriteTokens = message.cacheWriteTokens,
                      .attachments = attachmentRows(attachments.value(message.id)),
                      .alternatives = static_cast<int>(tree.alternatives(at)),
                      .alternativePosition = static_cast<int>(tree.alternativePosition(at)),
                      .thinking = message.thinking,
                      .thinkingMs = message.thinkingMs,
                      .firstTokenMs = message.firstTokenMs,
                      .durationMs = message.durationMs};
}

// Rows for the branch's messages from `from` on.
QList<MessageRow> rowsFrom(const QList<ChatMessageEntity> &messages, const MessageTree &tree,
                           const QList<qsizetype> &path, qsizetype from,
                           const QHash<std::uint64_t, QList<AttachmentEntity>> &attachments)
{
    // `path` holds indices into `messages`, and `from` counts along the path and must not exceed
    // its length. With path {0, 2, 5} and from 1, the rows are those of messages 2 and 5.
    QList<MessageRow> rows;
    rows.reserve(path.size() - from);
    for (qsizetype i = from; i < path.size(); ++i)
        rows.append(toRow(messages.at(path.at(i)), tree, path.at(i), attachments));
    return rows;
}

// "December": the month whose spend the budget compares, in the program's English texts.
QString monthName(const QDateTime &start)
{
    return start.isValid() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                     .toString(start.date(), QStringLiteral("MMMM"))
                           : QString();
}

// Ids arrive from QML as doubles, and 0 stands for none. 3.0 gives 3; 0, -1 and NaN all give 0,
// since NaN fails the comparison. Message ids go through here as well.
std::uint64_t toSessionId(double value)
{
    return value >= 1.0 ? static_cast<std::uint64_t>(value) : 0;
}

} // namespace

ChatController::ChatController(std::unique_ptr<ChatBloc> bloc, SecureStorageService &keys,
                               QObject *parent)
    : QObject(parent), m_bloc(std::move(bloc)), m_keys(keys)
{
    // Every update from the bloc arrives by this one signal; the kind of change in the state tells
    // what to sync.
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &ChatController::onStateChanged);
    connect(&m_messages, &MessageListModel::streamingChanged, this,
            &ChatController::currentSessionStreamingChanged);
    // One shot is enough: the timer is started again only when another fragment has to be held
    // back.
    m_heldStreaming.setSingleShot(true);
    connect(&m_heldStreaming, &QTimer::timeout, this, &ChatController::syncHeldStreaming);
    // An ended answer or another chat's rows leave megabytes of freed heap behind.
    connect(this, &ChatController::currentSessionChanged, &m_heapTrim, &HeapTrim::request);
    // The signal comes at the start of an answer as well as at its end, and only the end frees
    // anything.
    connect(&m_messages, &MessageListModel::streamingChanged, &m_heapTrim, [this] {
        if (!m_messages.isStreaming())
            m_heapTrim.request();
    });
    // The first load is asked for after the connections are made, so its result cannot be missed.
    refreshSessions();
}

// Asks for the session list only when the store has been written to since the last request. If the
// last write id is still the remembered one, say 41 and 41, nothing is loaded.
void ChatController::refreshSessions()
{
    std::uint64_t written = 0;
    try {
        written = m_bloc->store().lastWriteId();
    } catch (const StoreError &) {
        // Without the count the list is read again: a missed chat is worse than a second read.
    }
    // Zero means the id could not be read, so it never counts as unchanged. It is then remembered
    // as zero, and the next call that reads an id loads the list again.
    if (written != 0 && written == m_seenWrite)
        return;
    m_seenWrite = written;
    m_bloc->add(LoadSessions{});
}

// The order matters. The flag is cleared first, so a coroutine still waiting for a key returns
// without touching this object. Disconnecting before close() keeps changes made while closing from
// reaching a controller that is being destroyed.
ChatController::~ChatController()
{
    *m_alive = false;
    disconnect(m_bloc.get(), nullptr, this, nullptr);
    m_bloc->close();
}

ChatController *ChatController::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppServices *services = AppServices::current();
    if (!services) {
        jsEngine->throwError(QStringLiteral("ChatController: the app's services are not set up"));
        return nullptr;
    }
    auto bloc = services->providers().isEmpty()
            ? std::make_unique<ChatBloc>(services->store(), services->keyStore())
            : std::make_unique<ChatBloc>(services->store(), services->keyStore(),
                                         services->providers());
    return new ChatController(std::move(bloc), services->keyStore());
}

QString ChatController::currentSessionTitle() const
{
    // The title comes from the session list and not from the open session, so it is empty until
    // the list has a row for the current id.
    const SessionRow *row = m_sessions.find(static_cast<qint64>(m_currentId));
    return row ? row->title : QString();
}

// Each state names the change that led to it, and only the parts of the view that depend on that
// kind of change are synced.
void ChatController::onStateChanged()
{
    const ChatState &state = m_bloc->state();
    const ChatChange &change = state.change();
    switch (change.kind) {
    case ChatChange::Kind::StreamText:
    case ChatChange::Kind::StreamThinking:
    case ChatChange::Kind::StreamTextReplaced:
        // The one path taken per fragment: nothing but the streaming row, and only when the answer
        // belongs to the session on screen.
        if (change.sessionId == m_currentId)
            syncStreamingThrottled(change.exchangeId);
        return;
    case ChatChange::Kind::SessionsLoaded:
        syncSessions(state);
        updateCosts(state);
        // The title is read from the list just synced, so it may be new although the current id is
        // the same, as after a rename.
        Q_EMIT currentSessionChanged();
        return;
    case ChatChange::Kind::SessionSelected:
        // This must run before syncStreaming(), which looks for an answer by m_currentId; the
        // other way round, the answer of the session just left would be shown.
        syncCurrentSession(state);
        syncStreaming(state, 0);
        // Completes openMessage(). When the message has no row yet, the request stays pending, so
        // a later SessionSelected, after the switch to its branch, can still reveal it.
        if (m_revealSession != 0 && m_revealSession == m_currentId) {
            // A message on another branch shows once that branch is on screen.
            const int row = m_messages.rowOf(m_revealMessage);
            if (row >= 0) {
                m_revealSession = 0;
                m_revealMessage = 0;
                Q_EMIT messageRevealed(row);
            }
        }
        return;
    case ChatChange::Kind::StreamStarted:
        // The list is synced whichever chat the answer belongs to, while the rows below follow
        // only the chat on screen.
        syncSessions(state);
        [[fallthrough]];
    case ChatChange::Kind::StreamEnded:
        if (change.sessionId == m_currentId) {
            syncCurrentSession(state);
            syncStreaming(state, 0);
        }
        // Reported for any chat, so a failed answer in the background is not lost.
        if (state.error())
            Q_EMIT errorOccurred(*state.error());
        return;
    case ChatChange::Kind::SessionDeleted:
        if (change.sessionId == m_currentId)
            clearCurrentSession();
        return;
    case ChatChange::Kind::Failed:
        if (state.error())
            Q_EMIT errorOccurred(*state.error());
        return;
    case ChatChange::Kind::Initial:
        return;
    }
}

// Brings the view back to having no chat open. The rows and the cost of the messages are cleared
// before updateCosts(), which works from both.
void ChatController::clearCurrentSession()
{
    m_currentId = 0;
    m_currentProvider.clear();
    m_currentModel.clear();
    m_currentFault.clear();
    // The signal is sent only if the options differed from the defaults, as in
    // syncCurrentSession().
    if (m_currentOptions != ChatRequestOptions{}) {
        m_currentOptions = {};
        Q_EMIT currentOptionsChanged();
    }
    m_currentMessagesCost = 0.0;
    m_shownExchange = 0;
    m_messages.clear();
    Q_EMIT currentSessionChanged();
    updateCosts(m_bloc->state());
}

void ChatController::syncSessions(const ChatState &state)
{
    QList<SessionRow> rows;
    rows.reserve(state.sessions().size());
    for (const ChatSessionEntity &session : state.sessions()) {
        // A session without an entry gets a default activity, so it still has a row.
        const SessionActivity activity = state.sessionActivity().value(session.id);
        rows.append(SessionRow{static_cast<qint64>(session.id), session.title,
                               session.selectedProvider, session.selectedModel,
                               state.sessionCost(session.id), activity.preview,
                               activity.lastActivityMs});
    }
    // Sorting comes first because the model is given the rows in the order they are to be shown.
    SessionListModel::orderByActivity(rows);
    m_sessions.sync(rows);
}

// Recomputes the figures for the month and the open chat, and sends one signal if any of them
// changed. It reads the stored rows and m_currentMessagesCost, so both have to be up to date
// before the call.
void ChatController::updateCosts(const ChatState &state)
{
    const double total = state.monthCost();
    const QString month = monthName(state.monthStart());
    const SpendMarks &marks = state.monthMarks();
    const QString text = orvanto::spendText(total, 4, marks.estimated, marks.unpriced);
    int unpriced = 0;
    for (qsizetype i = 0; i < m_messages.storedCount(); ++i) {
        const MessageRow &row = m_messages.storedAt(i);
        // A message counts as unpriced by its own figures, so one chat can hold priced and
        // unpriced messages side by side.
        if (costKind(row.billedCost, row.estimatedCost, row.billedTokens, row.estimatedTokens)
            == CostKind::Unpriced)
            ++unpriced;
    }
    // Comparing doubles exactly is enough here: a figure that has not changed compares equal, and
    // any difference should reach the view.
    if (total == m_totalSpend && m_currentCost == m_currentMessagesCost && month == m_spendMonth
        && text == m_spendText && unpriced == m_currentUnpriced)
        return;
    m_totalSpend = total;
    m_spendMonth = month;
    m_spendText = text;
    m_currentUnpriced = unpriced;
    m_currentCost = m_currentMessagesCost;
    Q_EMIT costsChanged();
}

// Brings the rows, costs and settings in line with the bloc's open session. For the session
// already on screen it changes only the rows that differ, so the view is not rebuilt after every
// exchange; another session replaces all rows.
void ChatController::syncCurrentSession(const ChatState &state)
{
    const std::optional<ChatSessionEntity> &current = state.currentSession();
    if (!current)
        return;
    // The kept estimate belongs to the messages as they were; nextRequestCost() works it out again
    // when it is next needed.
    m_historyTokens.reset();
    // The tree is built once per stored change (never per fragment); the rows follow the branch
    // on screen, and the chat's cost counts every branch, as the totals do.
    const QList<ChatMessageEntity> &messages = current->messages.toList();
    const MessageTree tree(messages);
    // The path lists the indices of the messages from the start of the chat to the chosen leaf;
    // the rows show these and no others.
    const QList<qsizetype> path = tree.pathTo(tree.leaf(current->currentLeafId));
    double cost = 0.0;
    for (const ChatMessageEntity &message : messages)
        cost += effectiveCost(message);
    m_currentMessagesCost = cost;
    // Taken before m_currentId is overwritten below, since both the rows and the signal depend on
    // the answer.
    const bool sameSession = current->id == m_currentId;
    if (sameSession) {
        const qsizetype shown = m_messages.storedCount();
        qsizetype common = 0;
        // Finds how many leading rows stay. With rows 1, 2, 3, 4 on screen and a branch 1, 2, 5,
        // 6, common ends at 2: the first two rows are kept, 3 and 4 are dropped, and 5 and 6 are
        // appended.
        while (common < shown && common < path.size()
               && m_messages.storedAt(common).id
                       == static_cast<qint64>(messages.at(path.at(common)).id))
            ++common;
        // Each exchange reads the session again; the rows keep the texts of that reading, so
        // the state and the rows hold one copy of each text instead of two.
        for (qsizetype i = 0; i < common; ++i)
            m_messages.shareTexts(i, messages.at(path.at(i)).content, messages.at(path.at(i)).role);
        // The questions of exchanges that just ended get their billed figures after they were
        // shown; they are among the last few rows. A message elsewhere changes only in how many
        // alternatives it has.
        for (qsizetype i = 0; i < common; ++i) {
            const qsizetype at = path.at(i);
            const MessageRow &old = m_messages.storedAt(i);
            // With 10 common rows, rows 6 to 9 are always compared in full, while rows 0 to 5 are
            // skipped unless their alternatives changed. This spares a long chat from building
            // every row again after each exchange.
            if (i < common - 4 && old.alternatives == tree.alternatives(at)
                && old.alternativePosition == tree.alternativePosition(at))
                continue;
            const MessageRow fresh = toRow(messages.at(at), tree, at, state.attachments());
            // Writing an equal row would only make the view redraw it.
            if (fresh != old)
                m_messages.updateStored(i, fresh);
        }
        // The rows of the old branch have to go before the new ones are appended, or both branches
        // would stand in the list together.
        m_messages.truncateStored(common);
        if (path.size() > common)
            m_messages.appendMessages(rowsFrom(messages, tree, path, common, state.attachments()));
    } else {
        // Another session.
        m_shownExchange = 0;
        m_messages.showSession(static_cast<qint64>(current->id),
                               rowsFrom(messages, tree, path, 0, state.attachments()));
    }
    const QString fault = state.currentSessionFault().value_or(QString());
    // A changed fault is signalled even within the same session, because the view shows it with
    // the session's other details.
    if (!sameSession || fault != m_currentFault) {
        m_currentId = current->id;
        m_currentProvider = current->selectedProvider;
        m_currentModel = current->selectedModel;
        // OpenAI's own service never streams its reasoning models' thoughts.
        m_messages.setHiddenReasoning(m_currentProvider == u"openai"
                                      && isOpenAIReasoningModel(m_currentModel));
        m_currentFault = fault;
        Q_EMIT currentSessionChanged();
    }
    // Options can change while the session stays the same, so they are compared on their own and
    // have their own signal.
    if (ChatRequestOptions options = requestOptions(*current); options != m_currentOptions) {
        m_currentOptions = std::move(options);
        Q_EMIT currentOptionsChanged();
    }
    // Comes last, because the count of unpriced messages is taken from the rows just synced.
    updateCosts(state);
}

// Takes effect with the next fragment; a sync already held keeps its time. With an interval of
// zero no fragment is held back.
void ChatController::setStreamingUpdateInterval(std::chrono::milliseconds interval)
{
    m_streamingInterval = interval;
}

// Limits how often fragments redraw the streaming row. With an interval of 50 ms and the last sync
// 20 ms ago, a fragment starts the timer for the remaining 30 ms, and those that arrive meanwhile
// return early. No text is lost, because the held sync reads the whole answer from the state.
void ChatController::syncStreamingThrottled(std::uint64_t changedExchange)
{
    if (m_heldStreaming.isActive()) {
        // Two answers may stream into one session; the held sync must not skip the shown one.
        if (m_heldExchange != changedExchange)
            m_heldExchange = 0;
        return;
    }
    const auto since = std::chrono::milliseconds(
            m_sinceStreamingSync.isValid() ? m_sinceStreamingSync.elapsed() : 0);
    // The clock is invalid until the first sync, so the very first fragment shows at once.
    if (!m_sinceStreamingSync.isValid() || since >= m_streamingInterval) {
        syncStreaming(m_bloc->state(), changedExchange);
        return;
    }
    m_heldExchange = changedExchange;
    m_heldStreaming.start(m_streamingInterval - since);
}

void ChatController::syncHeldStreaming()
{
    // Reads the state as it is now, not as it was when the sync was held, so fragments that came
    // later are included.
    syncStreaming(m_bloc->state(), m_heldExchange);
}

// Shows the answer streaming into the current session, or removes the streaming row when there is
// none. `changedExchange` names the exchange a fragment came from; 0 means it is not tied to one,
// and the row is then always brought up to date.
void ChatController::syncStreaming(const ChatState &state, std::uint64_t changedExchange)
{
    // Whatever was held is part of this sync.
    m_heldStreaming.stop();
    // Restarted by every sync, also those after a selection or a stored answer, so the throttle
    // counts from the last time the row was brought up to date.
    m_sinceStreamingSync.start();
    // The oldest answer streaming into the current session is the one on screen; a second one
    // appears when the first has been stored.
    const StreamingAnswer *shown = nullptr;
    for (const StreamingAnswer &answer : state.streams()) {
        if (answer.sessionId == m_currentId) {
            shown = &answer;
            break;
        }
    }
    if (!shown) {
        m_shownExchange = 0;
        m_messages.showStreaming(false, QString());
        return;
    }
    // A fragment of the second answer changes nothing on screen while the first is shown. The last
    // test lets the call through when the shown answer itself has changed, as when the first has
    // just been stored.
    if (changedExchange != 0 && changedExchange != shown->exchangeId && m_messages.isStreaming()
        && m_shownExchange == shown->exchangeId)
        return;
    m_shownExchange = shown->exchangeId;
    // The full texts are handed over, not the latest fragment, so skipped syncs leave no gaps.
    m_messages.showStreamingThinking(shown->thinking.toString(), shown->thinkingMs,
                                     shown->startedAtMs);
    m_messages.showStreaming(true, shown->text.toString());
}

// The two levels of optional mean different things: an empty outer value says there is nothing to
// estimate, an empty inner one that the model has no known price. Callers must test them in that
// order.
std::optional<std::optional<double>> ChatController::nextRequestCost(const QString &text,
                                                                     std::uint64_t editOf)
{
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    // The provider and model used below belong to m_currentId. If the bloc has already moved to
    // another session, its history would be priced with the wrong model, so no estimate is given.
    if (!current || current->id != m_currentId || ChatFormat::isBlank(text))
        return std::nullopt;
    std::int64_t history = 0;
    // An edit needs its own history, which depends on the question being replaced, so this result
    // is not kept in m_historyTokens.
    if (editOf != 0) {
        // An edited question goes out with the branch before the question it replaces.
        const QList<ChatMessageEntity> &messages = current->messages.toList();
        const MessageTree tree(messages);
        const qsizetype edited = tree.indexOf(editOf);
        if (edited < 0)
            return std::nullopt;
        QList<ChatMessageEntity> before;
        for (const qsizetype at : tree.pathTo(tree.parentOf(edited)))
            before.append(messages.at(at));
        history = historyTokenEstimate(before, current->systemPrompt,
                                       storedAttachmentTokens(m_bloc->state().attachments(),
                                                              m_currentProvider, m_currentModel));
    } else {
        // Kept until the session is synced again, so repeated hints for a growing text estimate
        // only the text anew and not the whole branch.
        if (!m_historyTokens)
            m_historyTokens = historyTokenEstimate(
                    currentBranch(*current), current->systemPrompt,
                    storedAttachmentTokens(m_bloc->state().attachments(), m_currentProvider,
                                           m_currentModel));
        history = *m_historyTokens;
    }
    // With 1200 tokens of history and 30 of new text, 1230 are priced: the whole branch is sent
    // again with every request.
    const std::int64_t tokens = history + CostEstimator::estimateTokens(text);
    // The prices are read on every call, so a price the user has changed counts from the next hint
    // on.
    const ResolvedPrice price
            = UserPrices(m_bloc->store()).priceBook().resolve(m_currentProvider, m_currentModel);
    return promptCost(tokens, price);
}

// Text for the cost of sending, or empty when there is nothing to say: a blank text, no open chat,
// a request that costs nothing, or a failed read. A missing price is stated, so it is not mistaken
// for free.
QString ChatController::sendCostHint(const QString &text)
{
    try {
        const std::optional<std::optional<double>> cost = nextRequestCost(text);
        if (!cost)
            return {};
        if (!*cost)
            return QStringLiteral("no price for this model");
        if (**cost <= 0.0)
            return {};
        const QString dollars = approximateDollars(**cost);
        // "< $0.0001" already says it is a bound.
        return dollars.startsWith(u'<') ? dollars + QStringLiteral(" to send")
                                        : QStringLiteral("≈ %1 to send").arg(dollars);
    } catch (const std::exception &) {
        return {};
    }
}

// Returns the reason a request goes over the budget, or nothing when it may go ahead. A failure to
// read the budget also gives nothing here, which leaves the decision to the bloc.
std::optional<QString> ChatController::refusalBeforeSend(const QString &text, std::uint64_t editOf)
{
    // The bloc refuses such a request too; asking first keeps the refused text in the field.
    try {
        const std::optional<std::optional<double>> cost = nextRequestCost(text, editOf);
        if (!cost)
            return std::nullopt;
        // The inner optional is passed on as it is, so budgetRefusal() also learns when the cost
        // is unknown.
        return budgetRefusal(m_bloc->store(), m_bloc->monthWatch().now(), *cost);
    } catch (const std::exception &) {
        // The bloc reads the budget again and reports what went wrong.
        return std::nullopt;
    }
}

// True means only that the send has begun, not that the message went out: the key is read
// afterwards, and messageSent or sendRefused tells how it ended. The view should clear its field
// on the signal and not on this result.
bool ChatController::sendMessage(const QString &text)
{
    // A file still being read would be left behind by the send: it takes a moment at most.
    if (m_attachments.isLoading())
        return false;
    PendingAttachments::Batch attachments = m_attachments.readyBatch();
    // Attachments alone are enough to send; a blank text is refused only when there are none.
    if (ChatFormat::isBlank(text) && attachments.drafts.isEmpty())
        return false;
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    if (!current)
        return false;
    // The coroutine takes its arguments by value, so they remain valid while it waits, even if the
    // state they came from is replaced.
    sendWhenKeyed(text, current->selectedProvider, current->selectedModel, current->id,
                  std::move(attachments));
    return true;
}

// Tells whether a request to the provider may go ahead, and with which key. A provider that needs
// none is granted with an empty key. When a needed key is missing, sendRefused carries the text
// back and the caller only has to stop.
QCoro::Task<ChatController::KeyCheck> ChatController::keyForRequest(QString provider, QString text)
{
    // This copy lives in the coroutine's frame and so outlasts the controller, which makes the
    // flag readable after the wait even when the controller has gone.
    const std::shared_ptr<bool> alive = m_alive;
    KeyCheck check;
    if (!m_bloc->needsApiKey(provider)) {
        check.granted = true;
        co_return check;
    }
    auto read = m_keys.getApiKey(provider);
    check.key = co_await read;
    // No member may be touched between the wait and this test. An ungranted result makes the
    // callers return without touching the controller either.
    if (!*alive)
        co_return KeyCheck{};
    // An empty stored key counts as a missing one, since the service would reject the request
    // anyway.
    if (!check.key || check.key->isEmpty()) {
        Q_EMIT sendRefused(
                text, provider,
                QStringLiteral("No API key is set for %1. Add one in Settings.")
                        .arg(ProviderCatalog::isEndpointId(provider)
                                     ? ProviderNames::fromStore(m_bloc->store()).nameOf(provider)
                                     : provider.toUpper()));
        co_return KeyCheck{};
    }
    check.granted = true;
    co_return check;
}

// Waits for the key, checks the chat and the budget, and then hands the message to the bloc. Each
// way out after a refused check sends sendRefused with the text, so the view can keep it. An
// editOf of 0 means a new message, any other value the question being replaced.
QCoro::Task<> ChatController::sendWhenKeyed(QString text, QString provider, QString model,
                                            std::uint64_t sessionId,
                                            PendingAttachments::Batch attachments,
                                            std::uint64_t editOf)
{
    // Checked here as well as in the controller, so a send without a key keeps the text in the
    // field and tells the user, instead of vanishing.
    auto keyCheck = keyForRequest(provider, text);
    const KeyCheck check = co_await keyCheck;
    // Also the way out when the controller was destroyed during the wait, so nothing of it may be
    // used before this test.
    if (!check.granted)
        co_return;
    const std::optional<QString> &key = check.key;
    // Read again after the wait, because the user may have opened or deleted a chat in the
    // meantime.
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    if (!current || current->id != sessionId) {
        // The message belongs to the chat it was typed in; it stays in the field.
        Q_EMIT sendRefused(text, provider,
                           QStringLiteral("The chat changed before the message was sent."));
        co_return;
    }
    // Checked before the attachments are taken off the list, so a refused message keeps its files
    // as well as its text.
    if (const std::optional<QString> refusal = refusalBeforeSend(text, editOf)) {
        Q_EMIT sendRefused(text, provider, *refusal);
        co_return;
    }
    // Those shown when the send was asked for: one added while the key was read is the next
    // message's.
    m_attachments.removeSent(attachments.ids);
    // The provider and model are those from when the send was asked for, the same ones the key was
    // read for.
    m_bloc->add(SendMessage{.content = text,
                            .provider = provider,
                            .model = model,
                            .apiKey = key,
                            .attachments = std::move(attachments.drafts),
                            .editOf = editOf});
    // An edit and a new message have separate signals, so sending an edit does not clear a draft
    // in the message field.
    if (editOf != 0)
        Q_EMIT editSent(static_cast<double>(editOf));
    else
        Q_EMIT messageSent(text);
}

// Sends a changed version of an earlier question. As in sendMessage(), true means only that the
// work has begun, and the signals tell the outcome.
bool ChatController::editMessage(double messageId, const QString &text)
{
    const std::uint64_t id = toSessionId(messageId);
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    // An edit starts a new branch, so it is refused while an answer is still streaming into this
    // chat.
    if (id == 0 || ChatFormat::isBlank(text) || !current
        || m_bloc->state().isStreamingIn(current->id))
        return false;
    // The empty batch means the attachments waiting in the message field take no part in an edit
    // and stay there.
    sendWhenKeyed(text, current->selectedProvider, current->selectedModel, current->id, {}, id);
    return true;
}

void ChatController::switchAlternative(double messageId, int step)
{
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    if (!current || step == 0 || m_bloc->state().isStreamingIn(current->id))
        return;
    const QList<ChatMessageEntity> &messages = current->messages.toList();
    const MessageTree tree(messages);
    const qsizetype at = tree.indexOf(toSessionId(messageId));
    if (at < 0)
        return;
    // When there is no alternative that way, the index comes back unchanged and no event is sent.
    const qsizetype target = tree.alternativeAt(at, step);
    if (target != at)
        m_bloc->add(SwitchBranch{current->id, messages.at(target).id});
}

void ChatController::deleteMessage(double messageId)
{
    // An id of 0, for the chat or the message, means there is nothing to act on. The message is
    // always looked for in the chat on screen.
    if (m_currentId != 0 && toSessionId(messageId) != 0)
        m_bloc->add(DeleteMessage{m_currentId, toSessionId(messageId)});
}

void ChatController::branchIntoNewChat(double messageId)
{
    if (m_currentId != 0 && toSessionId(messageId) != 0)
        m_bloc->add(BranchIntoNewChat{m_currentId, toSessionId(messageId)});
}

void ChatController::newSession(const QString &provider, const QString &model,
                                const QString &systemPrompt, const QVariantMap &parameters)
{
    // A chat cannot be sent to without both of these, so an incomplete choice creates nothing.
    if (provider.isEmpty() || model.isEmpty())
        return;
    ChatRequestOptions options;
    options.systemPrompt = systemPrompt;
    // This call has no result through which to report a problem; parametersProblem() gives the
    // same text beforehand.
    static_cast<void>(ChatParameters::fromMap(parameters, options));
    m_bloc->add(NewSession{provider, model, std::move(options)});
}

QVariantMap ChatController::currentParameters() const
{
    return ChatParameters::toMap(m_currentOptions);
}

QString ChatController::currentParametersSummary() const
{
    return ChatParameters::summary(m_currentOptions, m_currentProvider, m_currentModel);
}

void ChatController::setSystemPrompt(const QString &systemPrompt)
{
    // Leaving an unchanged field must not cause a write, so an equal prompt is dropped here.
    if (m_currentId == 0 || systemPrompt == m_currentOptions.systemPrompt)
        return;
    // Only the prompt is filled in; the parameters stay unset in this event, just as
    // setParameters() leaves the prompt unset.
    m_bloc->add(SetSessionOptions{.sessionId = m_currentId, .systemPrompt = systemPrompt});
}

QString ChatController::setParameters(const QVariantMap &parameters)
{
    if (m_currentId == 0)
        return QStringLiteral("No chat is open.");
    // Working on a copy that starts from the current options means a problem halfway through
    // leaves the chat's settings untouched.
    ChatRequestOptions options = m_currentOptions;
    if (QString problem = ChatParameters::fromMap(parameters, options); !problem.isEmpty())
        return problem;
    if (options != m_currentOptions)
        m_bloc->add(SetSessionOptions{.sessionId = m_currentId, .parameters = std::move(options)});
    return {};
}

QString ChatController::parametersProblem(const QVariantMap &parameters) const
{
    ChatRequestOptions options;
    return ChatParameters::fromMap(parameters, options);
}

QVariantMap ChatController::parameterSupport(const QString &provider, const QString &model) const
{
    return ChatParameters::supportMap(provider, model);
}

void ChatController::selectSession(double sessionId)
{
    // Choosing a chat by hand cancels a reveal still pending from openMessage(), which could
    // otherwise scroll the view later on.
    m_revealSession = 0;
    if (const std::uint64_t id = toSessionId(sessionId))
        m_bloc->add(SelectSession{id});
}

// Opens a chat and, when a message is given, scrolls to it once its row is there. A message id
// below 1 just opens the chat.
void ChatController::openMessage(double sessionId, double messageId)
{
    const std::uint64_t id = toSessionId(sessionId);
    if (id == 0)
        return;
    // The target is noted before the events are added, so onStateChanged() finds it whenever the
    // selection arrives.
    m_revealSession = messageId >= 1.0 ? id : 0;
    m_revealMessage = messageId >= 1.0 ? static_cast<qint64>(messageId) : 0;
    m_bloc->add(SelectSession{id});
    // Added after the selection, because the message may lie on a branch that is not shown; one
    // already on screen needs no switch.
    if (m_revealMessage != 0)
        m_bloc->add(SwitchBranch{.sessionId = id,
                                 .messageId = static_cast<std::uint64_t>(m_revealMessage),
                                 .onlyIfHidden = true});
}

bool ChatController::renameSession(double sessionId, const QString &title)
{
    const std::uint64_t id = toSessionId(sessionId);
    // A blank title is refused rather than stored, since the list would show a row without a name.
    // False tells the view to keep the old one.
    if (id == 0 || ChatFormat::isBlank(title))
        return false;
    m_bloc->add(RenameSession{id, title.trimmed()});
    return true;
}

void ChatController::deleteSession(double sessionId)
{
    if (const std::uint64_t id = toSessionId(sessionId))
        m_bloc->add(DeleteSession{id});
}

void ChatController::regenerate()
{
    const std::optional<ChatSessionEntity> &current = m_bloc->state().currentSession();
    if (current && !m_bloc->state().isStreamingIn(current->id))
        regenerateWhenKeyed(current->selectedProvider, current->id);
}

QCoro::Task<> ChatController::regenerateWhenKeyed(QString provider, std::uint64_t sessionId)
{
    // The text is empty because a regenerated answer has no draft to give back if the key is
    // missing.
    auto keyCheck = keyForRequest(provider, QString());
    const KeyCheck check = co_await keyCheck;
    // The event names the session it was asked for, so the right chat gets its new answer even if
    // another was opened during the wait.
    if (check.granted)
        m_bloc->add(RegenerateAnswer{sessionId, check.key});
}

void ChatController::stopStreaming()
{
    if (m_currentId != 0)
        m_bloc->add(StopStreaming{m_currentId});
}

bool ChatController::copyLastAnswer()
{
    // Without an answer in the rows the clipboard keeps what it holds, and false lets the caller
    // say so.
    const std::optional<QString> answer = m_messages.lastAnswer();
    if (!answer)
        return false;
    copyToClipboard(*answer);
    return true;
}

// Moves the selection along the list as it is shown and stops at its ends. With five rows and the
// last selected, a step of 1 stays at index 4 and sends nothing.
void ChatController::selectAdjacentSession(int step)
{
    const QList<SessionRow> &rows = m_sessions.rows();
    if (rows.isEmpty() || step == 0)
        return;
    const int current = m_sessions.indexOf(static_cast<qint64>(m_currentId));
    int target = 0;
    // With no chat open, a step forward starts at the first row and a step back at the last.
    if (current < 0)
        target = step > 0 ? 0 : int(rows.size()) - 1;
    else
        target = std::clamp(current + step, 0, int(rows.size()) - 1);
    if (target != current)
        m_bloc->add(SelectSession{static_cast<std::uint64_t>(rows.at(target).id)});
}

// Reads the chat from the store and not from the state, so a chat that is not open can be copied
// too.
bool ChatController::copySessionAsMarkdown(double sessionId)
{
    const std::optional<ChatSessionEntity> session
            = m_bloc->store().box<ChatSessionEntity>().get(toSessionId(sessionId));
    if (!session)
        return false;
    copyToClipboard(ChatExport::toMarkdown(
            *session, ProviderNames::fromStore(m_bloc->store()).nameOf(session->selectedProvider)));
    return true;
}

// Returns an empty text when the file was written, else the reason. The format and the target are
// checked first, so a wrong argument never reads the store.
QString ChatController::exportSession(double sessionId, const QString &format, const QUrl &file)
{
    const std::optional<ChatExport::Format> kind = ChatExport::formatNamed(format);
    if (!kind)
        return QStringLiteral("Unknown export format \"%1\".").arg(format);
    if (!file.isLocalFile())
        return QStringLiteral("Choose a file on this computer.");
    std::optional<ChatSessionEntity> session;
    try {
        session = m_bloc->store().box<ChatSessionEntity>().get(toSessionId(sessionId));
    } catch (const std::exception &error) {
        return QStringLiteral("Could not read the chat: %1").arg(QString::fromUtf8(error.what()));
    }
    if (!session)
        return QStringLiteral("The chat no longer exists.");
    // writeChatExport() gives a problem or nothing; nothing becomes the empty text that means
    // success.
    return writeChatExport(
                   m_bloc->store(), *session, *kind,
                   ProviderNames::fromStore(m_bloc->store()).nameOf(session->selectedProvider),
                   file.toLocalFile())
            .value_or(QString());
}

QUrl ChatController::exportFolder() const
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString ChatController::exportFileName(double sessionId, const QString &format) const
{
    const std::optional<ChatExport::Format> kind = ChatExport::formatNamed(format);
    // A stand-alone entity with only the id and title is enough for a file name and spares reading
    // the whole chat. If the list has no such row, the title stays empty.
    ChatSessionEntity session;
    session.id = toSessionId(sessionId);
    if (const SessionRow *row = m_sessions.find(static_cast<qint64>(session.id)))
        session.title = row->title;
    // An unknown format still gets a name, as for Markdown; exportSession() is the one that
    // refuses it.
    return ChatExport::suggestedFileName(session, kind.value_or(ChatExport::Format::Markdown));
}

void ChatController::copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace orvanto
