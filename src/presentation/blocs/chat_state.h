#pragma once

#include "infrastructure/storage/objectbox_entities.h"
#include "presentation/blocs/spend_totals.h"
#include "presentation/blocs/streaming_text.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// One answer while it streams. An exchange belongs to the session in which it was asked, whatever
// session is current meanwhile.
struct StreamingAnswer
{
    std::uint64_t exchangeId = 0;
    std::uint64_t sessionId = 0;
    StreamingText text;
    // The model's reasoning so far (never part of the text).
    StreamingText thinking;
    // When the request went out (milliseconds since the epoch), for a view that counts the
    // seconds while the model thinks.
    std::int64_t startedAtMs = 0;
    // Set once the text began after the model had reasoned: how long that took.
    std::optional<std::int64_t> thinkingMs;
};

// What the sidebar shows of a session besides its title: when it was last used (its newest
// message, or its creation while it has none) and the start of its first message.
struct SessionActivity
{
    std::int64_t lastActivityMs = 0;
    QString preview; // one line, at most previewLength characters; "" without messages

    static constexpr qsizetype previewLength = 120;
};

// What a state changed compared with the state before it, so a view can update one row instead
// of rebuilding everything.
struct ChatChange
{
    enum class Kind {
        Initial,
        SessionsLoaded,     // sessions, sessionCosts, sessionActivity, totalCost, monthCost and
                            // monthStart
        SessionSelected,    // currentSession is another object (maybe the same id read again)
        StreamStarted,      // a user message was stored in sessionId, an answer begins; when
                            // sessionId is current, currentSession holds the new message
        StreamText,         // the answer of exchangeId grew from textOffset characters
        StreamThinking,     // the reasoning of exchangeId grew from textOffset characters
        StreamTextReplaced, // the answer of exchangeId was replaced (a stream error, or the text
                            // so far was reasoning, which thinking now holds)
        StreamEnded,    // the answer of exchangeId was stored (or could not be) and left streams;
                        // when sessionId is current, currentSession holds the stored answer
        SessionDeleted, // sessionId left the store and streams; when it was current, no session
                        // is current any more
        Failed,         // error holds a description; nothing else changed
    };
    Kind kind = Kind::Initial;
    std::uint64_t sessionId = 0;
    std::uint64_t exchangeId = 0;
    qsizetype textOffset = 0;
};

// The chat controller's state. Copies share their data (implicitly shared lists and maps, shared
// message lists), so making the next state costs the same whatever the history length.
class ChatState
{
public:
    // Fields to replace in copyWith; a field not given keeps its value, except `error` and
    // `change`, which describe one state only.
    struct Update
    {
        std::optional<QList<ChatSessionEntity>> sessions{};
        std::optional<ChatSessionEntity> currentSession{};
        // Leaves no session current (wins over currentSession).
        bool clearCurrentSession = false;
        // Why the session given as currentSession could not be read; taken only together with
        // currentSession or clearCurrentSession, which otherwise clear it.
        std::optional<QString> currentSessionFault{};
        std::optional<QMap<std::uint64_t, StreamingAnswer>> streams{};
        std::optional<QHash<std::uint64_t, double>> sessionCosts{};
        std::optional<QHash<std::uint64_t, SessionActivity>> sessionActivity{};
        std::optional<double> totalCost{};
        std::optional<double> monthCost{};
        std::optional<SpendMarks> monthMarks{};
        std::optional<QDateTime> monthStart{};
        // Replaces the current session's attachments (given with a currentSession of another
        // chat, or when a question with files was stored).
        std::optional<QHash<std::uint64_t, QList<AttachmentEntity>>> attachments{};
        std::optional<QString> error{};
        ChatChange change{};
    };

    [[nodiscard]] ChatState copyWith(Update update) const;

    // All sessions in ascending id (creation) order, as last read from the store.
    [[nodiscard]] const QList<ChatSessionEntity> &sessions() const { return m_sessions; }
    // The selected session with every stored message of every branch; the chat area shows the
    // branch that currentBranch() reads from it. Cleared only when that session is deleted.
    [[nodiscard]] const std::optional<ChatSessionEntity> &currentSession() const
    {
        return m_currentSession;
    }
    // Set while the current session is one whose stored record or messages are damaged: the
    // session then holds no messages and this says why.
    [[nodiscard]] const std::optional<QString> &currentSessionFault() const
    {
        return m_currentSessionFault;
    }
    // Every answer that is streaming, by exchange id (that is, in the order they started).
    [[nodiscard]] const QMap<std::uint64_t, StreamingAnswer> &streams() const { return m_streams; }
    // Sum of the stored costs (billed, else estimated) per session id and over all messages, as of
    // the last LoadSessions. A session without messages has no entry.
    [[nodiscard]] const QHash<std::uint64_t, double> &sessionCosts() const
    {
        return m_sessionCosts;
    }
    [[nodiscard]] double sessionCost(std::uint64_t sessionId) const
    {
        return m_sessionCosts.value(sessionId, 0.0);
    }
    // Last activity and preview per session id, as of the last LoadSessions.
    [[nodiscard]] const QHash<std::uint64_t, SessionActivity> &sessionActivity() const
    {
        return m_sessionActivity;
    }
    // Stored costs of all messages plus the spend of removed ones, as of the last LoadSessions.
    [[nodiscard]] double totalCost() const { return m_totalCost; }
    // The spend of the calendar month that began at monthStart (local time), which the budget
    // compares with its limit, as of the last LoadSessions.
    [[nodiscard]] double monthCost() const { return m_monthCost; }
    // What monthCost estimates and how many of the month's messages it leaves out unpriced.
    [[nodiscard]] const SpendMarks &monthMarks() const { return m_monthMarks; }
    [[nodiscard]] const QDateTime &monthStart() const { return m_monthStart; }
    // The files of the current session's questions by message id, as stored (only their names
    // and checksums: no file is read to show a chat).
    [[nodiscard]] const QHash<std::uint64_t, QList<AttachmentEntity>> &attachments() const
    {
        return m_attachments;
    }
    // Set only on the state that reports a failure (a store failure during an exchange).
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const ChatChange &change() const { return m_change; }

    // The answers streaming into one session, oldest first.
    [[nodiscard]] QList<StreamingAnswer> streamsOf(std::uint64_t sessionId) const;
    [[nodiscard]] bool isStreamingIn(std::uint64_t sessionId) const;
    // Whether an answer streams into the current session.
    [[nodiscard]] bool isStreaming() const;
    // The text of the oldest answer streaming into the current session; empty when none.
    [[nodiscard]] QString partialResponse() const;

private:
    QList<ChatSessionEntity> m_sessions;
    std::optional<ChatSessionEntity> m_currentSession;
    std::optional<QString> m_currentSessionFault;
    QMap<std::uint64_t, StreamingAnswer> m_streams;
    QHash<std::uint64_t, double> m_sessionCosts;
    QHash<std::uint64_t, SessionActivity> m_sessionActivity;
    double m_totalCost = 0.0;
    double m_monthCost = 0.0;
    SpendMarks m_monthMarks;
    QDateTime m_monthStart;
    QHash<std::uint64_t, QList<AttachmentEntity>> m_attachments;
    std::optional<QString> m_error;
    ChatChange m_change;
};

} // namespace orvanto
