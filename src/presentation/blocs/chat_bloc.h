#pragma once

#include "core/bloc/bloc.h"
#include "core/providers/base_ai_provider.h"
#include "core/utils/usage_cost.h"
#include "core/utils/budget_period.h"
#include "core/utils/model_prices.h"
#include "presentation/blocs/chat_events.h"
#include "presentation/blocs/chat_state.h"
#include "presentation/blocs/provider_catalog.h"

#include <QHash>

#include <cstdint>

namespace orvanto {

class ObjectBoxStore;
class SecureStorageService;

// The chat sessions, the selected session and the exchanges with the models. The store and the
// key store must outlive the controller.
class ChatBloc : public Bloc<ChatState>
{
public:
    // Creates its own providers: the three built-in services and one per custom endpoint.
    ChatBloc(ObjectBoxStore &store, SecureStorageService &keys, QObject *parent = nullptr);
    // `providers` stand for the built-in services; custom endpoints still come from the store.
    ChatBloc(ObjectBoxStore &store, SecureStorageService &keys, ProviderList providers,
             QObject *parent = nullptr);
    ~ChatBloc() override;

    // Whether a send to this provider waits for a stored key: false for an endpoint that takes
    // none, and for one that is gone (the send then reports that itself).
    [[nodiscard]] bool needsApiKey(const QString &providerId);
    [[nodiscard]] ObjectBoxStore &store() const { return m_store; }
    // Reloads the sessions (and with them the month's spend) when the calendar month turns.
    [[nodiscard]] MonthWatch &monthWatch() { return m_month; }

protected:
    // Stops every streaming answer; the exchanges store what they received.
    void onClose() override;

private:
    void registerHandlers();

    struct Exchange
    {
        std::uint64_t sessionId = 0;
        StreamCancellationPtr cancellation;
        // Its session was deleted: the answer is dropped instead of stored.
        bool discarded = false;
    };

    QCoro::Task<> onLoadSessions(LoadSessions event);
    QCoro::Task<> onNewSession(NewSession event);
    QCoro::Task<> onSelectSession(SelectSession event);
    QCoro::Task<> onSendMessage(SendMessage event);
    // The files of a stored question, read back for a new version of it.
    [[nodiscard]] QList<AttachmentDraft> storedDrafts(std::uint64_t messageId);
    QCoro::Task<> onRenameSession(RenameSession event);
    QCoro::Task<> onSetSessionOptions(SetSessionOptions event);
    QCoro::Task<> onStopStreaming(StopStreaming event);
    QCoro::Task<> onDeleteSession(DeleteSession event);
    QCoro::Task<> onRegenerateAnswer(RegenerateAnswer event);
    QCoro::Task<> onSwitchBranch(SwitchBranch event);
    QCoro::Task<> onDeleteMessage(DeleteMessage event);
    QCoro::Task<> onBranchIntoNewChat(BranchIntoNewChat event);
    // Reads the session again and, when it is the current one, shows it as stored now.
    void showStoredSession(std::uint64_t sessionId);

    // An exchange whose question is stored and whose answer is about to be asked for.
    struct Outgoing
    {
        std::uint64_t exchangeId = 0;
        std::uint64_t sessionId = 0;
        std::shared_ptr<BaseAIProvider> provider;
        QString key;
        QList<ChatMessage> history;
        QString model;
        QString content;
        ChatRequestOptions options;
        std::uint64_t questionId = 0;
        ResolvedPrice price;
        std::int64_t requestTokens = 0; // the estimate of its prompt
        // The files of the question, as the provider takes them.
        QList<MessageAttachment> attachments;
        // The current session's attachments once the question was stored, when they changed.
        std::optional<QHash<std::uint64_t, QList<AttachmentEntity>>> shownAttachments;

        StreamCancellationPtr cancellation;
        // A regenerate: the stored answer that the new one is an alternative of.
        std::uint64_t alternativeOf = 0;
    };
    // Streams the answer of the exchange, then stores it.
    QCoro::Task<> streamAnswer(Outgoing out, ChatSessionEntity written);
    // Sets the regenerated exchange's question up as sent anew and ends the branch on screen at
    // it; false when it is gone. Throws StoreError.
    bool askAgain(const Outgoing &out);

    // Adds the message to the stored session and puts the session, moving the branch on screen on
    // to it when that branch ended at its parent; returns the session as stored.
    ChatSessionEntity storeMessage(std::uint64_t sessionId, const ChatMessageEntity &message);
    // The current session after a store write into sessionId, when that is the current one.
    [[nodiscard]] std::optional<ChatSessionEntity> currentAfterWrite(
            std::uint64_t sessionId, const ChatSessionEntity &written) const;
    // Writes what the exchange's question cost once the answer is in: the prompt side the service
    // billed, or nothing at all for an exchange that failed before any answer or usage came.
    void settleQuestion(std::uint64_t messageId, const std::optional<BilledUsage> &billed,
                        bool failedWithoutAnswer);
    // A regenerate stopped before its first text: the request went out, so what it costs goes
    // into the ledger (the question keeps the figures of its first sending).
    void recordStoppedRequest(const Outgoing &out, const std::optional<BilledUsage> &billed);
    // Refuses a request that the budget does not allow: the state's error says why. True when
    // refused.
    bool refusedByBudget(std::uint64_t sessionId, std::optional<double> requestCost);
    // The files of the messages, as stored, by message id; empty for a chat without any.
    [[nodiscard]] QHash<std::uint64_t, QList<AttachmentEntity>> storedAttachments(
            const QList<ChatMessageEntity> &messages);
    void endExchange(std::uint64_t exchangeId, std::uint64_t sessionId,
                     std::optional<ChatSessionEntity> current, std::optional<QString> error);

    ObjectBoxStore &m_store;
    SecureStorageService &m_keys;
    ProviderCatalog m_providers;
    QHash<std::uint64_t, Exchange> m_exchanges;
    std::uint64_t m_lastExchangeId = 0;
    MonthWatch m_month;
};

} // namespace orvanto
