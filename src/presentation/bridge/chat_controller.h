#pragma once

#include "core/utils/model_parameters.h"
#include "presentation/bridge/heap_trim.h"
#include "presentation/bridge/message_list_model.h"
#include "presentation/bridge/pending_attachments.h"
#include "presentation/bridge/session_list_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orvanto {

class ChatBloc;
class ChatState;
class ObjectBoxStore;
class SecureStorageService;

// The chat controller as QML sees it: two list models kept in step with the controller's states
// row by row, a few properties, and the user's intents as typed calls. Created by the QML engine on
// its first lookup, it starts the controller with LoadSessions; the controller is closed when the
// engine deletes this object.
class ChatController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(orvanto::SessionListModel *sessions READ sessions CONSTANT)
    Q_PROPERTY(orvanto::MessageListModel *messages READ messages CONSTANT)
    // The files that go with the next message. Like the typed text they belong to the message
    // field, not to a chat: they stay when another chat is chosen and go with the next send.
    Q_PROPERTY(orvanto::PendingAttachments *attachments READ attachments CONSTANT)
    Q_PROPERTY(bool hasCurrentSession READ hasCurrentSession NOTIFY currentSessionChanged)
    Q_PROPERTY(double currentSessionId READ currentSessionIdForQml NOTIFY currentSessionChanged)
    Q_PROPERTY(QString currentSessionTitle READ currentSessionTitle NOTIFY currentSessionChanged)
    Q_PROPERTY(QString currentProvider READ currentProvider NOTIFY currentSessionChanged)
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY currentSessionChanged)
    // Why the current chat could not be read (a damaged record); empty for a readable chat.
    Q_PROPERTY(QString currentSessionFault READ currentSessionFault NOTIFY currentSessionChanged)
    // The current chat's instructions to its model, "" for none.
    Q_PROPERTY(QString currentSystemPrompt READ currentSystemPrompt NOTIFY currentOptionsChanged)
    // The current chat's model settings as ChatParameters::toMap gives them.
    Q_PROPERTY(QVariantMap currentParameters READ currentParameters NOTIFY currentOptionsChanged)
    // Those settings on one line, of those its model takes; "" when none is set.
    Q_PROPERTY(QString currentParametersSummary READ currentParametersSummary NOTIFY
                       currentOptionsChanged)
    Q_PROPERTY(double currentSessionCost READ currentSessionCost NOTIFY costsChanged)
    // Messages of the current session that have tokens but no price, so are in no sum.
    Q_PROPERTY(int currentSessionUnpriced READ currentSessionUnpriced NOTIFY costsChanged)
    // The month's spend as a person reads it: "≈ $1.2300 + 3 unpriced".
    Q_PROPERTY(QString spendText READ spendText NOTIFY costsChanged)
    // The spend the budget compares with its limit: that of the current calendar month.
    Q_PROPERTY(double totalSpend READ totalSpend NOTIFY costsChanged)
    // The month of totalSpend, as "December".
    Q_PROPERTY(QString spendMonth READ spendMonth NOTIFY costsChanged)
    Q_PROPERTY(bool currentSessionStreaming READ currentSessionStreaming NOTIFY
                       currentSessionStreamingChanged)

public:
    // The controller to show; this facade owns it and adds LoadSessions at once.
    ChatController(std::unique_ptr<ChatBloc> bloc, SecureStorageService &keys,
                   QObject *parent = nullptr);
    ~ChatController() override;

    // The QML engine's factory: a controller on the services the composition root registered.
    static ChatController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] SessionListModel *sessions() { return &m_sessions; }
    [[nodiscard]] MessageListModel *messages() { return &m_messages; }
    [[nodiscard]] PendingAttachments *attachments() { return &m_attachments; }
    [[nodiscard]] bool hasCurrentSession() const { return m_currentId != 0; }
    // 0 while no session is current.
    [[nodiscard]] std::uint64_t currentSessionId() const { return m_currentId; }
    [[nodiscard]] double currentSessionIdForQml() const
    {
        return m_currentId == 0 ? -1.0 : static_cast<double>(m_currentId);
    }
    [[nodiscard]] QString currentSessionTitle() const;
    [[nodiscard]] QString currentProvider() const { return m_currentProvider; }
    [[nodiscard]] QString currentModel() const { return m_currentModel; }
    [[nodiscard]] QString currentSessionFault() const { return m_currentFault; }
    [[nodiscard]] QString currentSystemPrompt() const { return m_currentOptions.systemPrompt; }
    [[nodiscard]] QVariantMap currentParameters() const;
    [[nodiscard]] QString currentParametersSummary() const;
    [[nodiscard]] double currentSessionCost() const { return m_currentCost; }
    [[nodiscard]] double totalSpend() const { return m_totalSpend; }
    [[nodiscard]] int currentSessionUnpriced() const { return m_currentUnpriced; }
    [[nodiscard]] QString spendText() const { return m_spendText; }
    [[nodiscard]] QString spendMonth() const { return m_spendMonth; }
    [[nodiscard]] bool currentSessionStreaming() const { return m_messages.isStreaming(); }
    [[nodiscard]] ChatBloc &bloc() const { return *m_bloc; }
    // The streaming answer's row takes new text at most once per interval (a frame at 60 Hz by
    // default); what arrives in between waits for the interval's end, and an answer that ends
    // shows its whole text at once.
    void setStreamingUpdateInterval(std::chrono::milliseconds interval);

    // Sends the text as it is (untrimmed) with the attachments that are ready in the current
    // session once the session's provider is known to have a key: then those attachments leave
    // the list and messageSent follows; when the send is refused (no key, the budget) sendRefused
    // follows and the attachments stay, like the text. False (and no signal) for blank text
    // without attachments, while an attachment is still being read, or without a current session.
    Q_INVOKABLE bool sendMessage(const QString &text);
    // What sending the text in the current session costs at least, its prompt (the history that
    // goes along included) at the model's input price, as "≈ $0.031 to send"; "" for blank text,
    // a free model or no current session.
    [[nodiscard]] Q_INVOKABLE QString sendCostHint(const QString &text);
    // `parameters` as ChatParameters::fromMap reads them; settings it refuses are left unset.
    Q_INVOKABLE void newSession(const QString &provider, const QString &model,
                                const QString &systemPrompt = {},
                                const QVariantMap &parameters = {});
    // Sets the current chat's system prompt; its next request goes out with it.
    Q_INVOKABLE void setSystemPrompt(const QString &systemPrompt);
    // Sets the current chat's model settings: "" when stored, else why not (nothing changes).
    Q_INVOKABLE QString setParameters(const QVariantMap &parameters);
    // Why those settings cannot be stored ("" when they can), for a form to show before it sends.
    [[nodiscard]] Q_INVOKABLE QString parametersProblem(const QVariantMap &parameters) const;
    // What that model takes, as ChatParameters::supportMap gives it.
    [[nodiscard]] Q_INVOKABLE QVariantMap parameterSupport(const QString &provider,
                                                           const QString &model) const;
    Q_INVOKABLE void selectSession(double sessionId);
    // Selects the session and, once its messages are shown, asks the view to bring the message
    // into sight (messageRevealed); a message id of 0 only selects.
    Q_INVOKABLE void openMessage(double sessionId, double messageId);
    // False for a blank title; otherwise the trimmed title is stored.
    Q_INVOKABLE bool renameSession(double sessionId, const QString &title);
    // Removes the session and its messages (their spend stays counted); an answer streaming into
    // it is stopped first and dropped. Deleting the current session leaves none current.
    Q_INVOKABLE void deleteSession(double sessionId);
    // Asks again for the last answer of the branch on screen once its provider is known to have
    // a key (else sendRefused, as for a send); the new answer is kept beside the old one.
    Q_INVOKABLE void regenerate();
    // Sends the edited text of a shown question as a new branch from where that question is
    // (editSent follows, or sendRefused as for a send); the old question and what follows it
    // stay, one switch away. False for blank text, without a chat or while an answer streams.
    Q_INVOKABLE bool editMessage(double messageId, const QString &text);
    // Shows the alternative `step` places after (negative: before) the message in its place.
    Q_INVOKABLE void switchAlternative(double messageId, int step);
    // Removes a message of the current chat with everything after it in any branch.
    Q_INVOKABLE void deleteMessage(double messageId);
    // Copies the current chat up to that message into a new chat, which becomes current.
    Q_INVOKABLE void branchIntoNewChat(double messageId);
    // Stops the answers streaming into the current session; what arrived is kept.
    Q_INVOKABLE void stopStreaming();
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // The session as Markdown on the clipboard; false when there is no such session.
    Q_INVOKABLE bool copySessionAsMarkdown(double sessionId);
    // Writes the session to a local file as "md" or "json"; "" when done, else why not.
    Q_INVOKABLE QString exportSession(double sessionId, const QString &format, const QUrl &file);
    // Where a save dialog starts: the documents folder.
    [[nodiscard]] Q_INVOKABLE QUrl exportFolder() const;
    // The file name a save dialog proposes for the session.
    [[nodiscard]] Q_INVOKABLE QString exportFileName(double sessionId, const QString &format) const;
    // Copies the Markdown source of the current session's newest stored answer; false when it has
    // none.
    Q_INVOKABLE bool copyLastAnswer();
    // Selects the chat `step` entries below (positive) or above (negative) the current one in the
    // sidebar's order, stopping at the ends; without a current chat, the first or the last.
    Q_INVOKABLE void selectAdjacentSession(int step);
    // Reads the list of chats again when anything was written to the store since it was last
    // read: chats made or changed by the command line while the window was open. The chat on
    // screen stays as it is. Costs one look at the store's header when nothing changed.
    Q_INVOKABLE void refreshSessions();

Q_SIGNALS:
    void currentSessionChanged();
    void currentOptionsChanged();
    void costsChanged();
    void currentSessionStreamingChanged();
    void messageSent(const QString &text);
    // An edited question went out as a new branch.
    void editSent(double messageId);
    // The row of a message that openMessage asked for, now that it is shown.
    void messageRevealed(int row);
    // `reason` is a sentence for the user, naming the provider and where to add a key.
    void sendRefused(const QString &text, const QString &provider, const QString &reason);
    // A failure the controller reported (a store write that failed during an exchange).
    void errorOccurred(const QString &message);

private:
    void onStateChanged();
    void syncSessions(const ChatState &state);
    void clearCurrentSession();
    void syncCurrentSession(const ChatState &state);
    void syncStreaming(const ChatState &state, std::uint64_t changedExchange);
    // A fragment for the shown session: synced now, or when the interval since the last sync ends.
    void syncStreamingThrottled(std::uint64_t changedExchange);
    void syncHeldStreaming();
    void updateCosts(const ChatState &state);
    // What a request may go out with: granted with the provider's key (none for a provider that
    // takes no key); not granted when the key is missing, after sendRefused(text, ...) told why,
    // or when this controller was deleted while the key was read.
    struct KeyCheck
    {
        bool granted = false;
        std::optional<QString> key;
    };
    QCoro::Task<KeyCheck> keyForRequest(QString provider, QString text);
    // What the next request of the shown chat with this text costs at least: nothing when there
    // is no such request, an empty cost when its model has no price. Throws StoreError.
    [[nodiscard]] std::optional<std::optional<double>> nextRequestCost(const QString &text,
                                                                       std::uint64_t editOf = 0);
    // Why the budget refuses that request, if it does.
    [[nodiscard]] std::optional<QString> refusalBeforeSend(const QString &text,
                                                           std::uint64_t editOf = 0);
    QCoro::Task<> regenerateWhenKeyed(QString provider, std::uint64_t sessionId);
    QCoro::Task<> sendWhenKeyed(QString text, QString provider, QString model,
                                std::uint64_t sessionId, PendingAttachments::Batch attachments,
                                std::uint64_t editOf = 0);

    std::unique_ptr<ChatBloc> m_bloc;
    SecureStorageService &m_keys;
    SessionListModel m_sessions;
    MessageListModel m_messages;
    PendingAttachments m_attachments;
    std::uint64_t m_currentId = 0;
    // The store's write count when the list of chats was last asked for.
    std::uint64_t m_seenWrite = 0;
    QString m_currentProvider;
    QString m_currentModel;
    QString m_currentFault;
    ChatRequestOptions m_currentOptions;
    double m_currentMessagesCost = 0.0;
    double m_currentCost = 0.0;
    double m_totalSpend = 0.0;
    int m_currentUnpriced = 0;
    QString m_spendText;
    QString m_spendMonth;
    // The exchange whose answer the streaming row shows (the oldest one in the current session).
    std::uint64_t m_shownExchange = 0;
    // Fragments arrive faster than frames: each one would lay out the answer's last block again
    // and change the row once more before anything is drawn.
    std::chrono::milliseconds m_streamingInterval{16};
    QElapsedTimer m_sinceStreamingSync;
    QTimer m_heldStreaming;
    std::uint64_t m_heldExchange = 0;
    // A message to bring into sight once its session is shown.
    std::uint64_t m_revealSession = 0;
    qint64 m_revealMessage = 0;
    HeapTrim m_heapTrim;
    // The prompt tokens of the current session's history, counted when a hint first needs them
    // after the session changed.
    std::optional<std::int64_t> m_historyTokens;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvanto
