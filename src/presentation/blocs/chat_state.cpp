#include "presentation/blocs/chat_state.h"

namespace orvanto {

ChatState ChatState::copyWith(Update update) const
{
    ChatState next = *this;
    if (update.sessions)
        next.m_sessions = std::move(*update.sessions);
    if (update.clearCurrentSession) {
        next.m_currentSession.reset();
        next.m_attachments.clear();
    } else if (update.currentSession)
        next.m_currentSession = std::move(update.currentSession);
    if (update.clearCurrentSession || update.currentSession)
        next.m_currentSessionFault = std::move(update.currentSessionFault);
    if (update.streams)
        next.m_streams = std::move(*update.streams);
    if (update.sessionCosts)
        next.m_sessionCosts = std::move(*update.sessionCosts);
    if (update.sessionActivity)
        next.m_sessionActivity = std::move(*update.sessionActivity);
    if (update.totalCost)
        next.m_totalCost = *update.totalCost;
    if (update.monthCost)
        next.m_monthCost = *update.monthCost;
    if (update.monthMarks)
        next.m_monthMarks = *update.monthMarks;
    if (update.monthStart)
        next.m_monthStart = std::move(*update.monthStart);
    if (update.attachments && !update.clearCurrentSession)
        next.m_attachments = std::move(*update.attachments);
    next.m_error = std::move(update.error);
    next.m_change = update.change;
    return next;
}

QList<StreamingAnswer> ChatState::streamsOf(std::uint64_t sessionId) const
{
    QList<StreamingAnswer> result;
    for (const StreamingAnswer &answer : m_streams) {
        if (answer.sessionId == sessionId)
            result.append(answer);
    }
    return result;
}

bool ChatState::isStreamingIn(std::uint64_t sessionId) const
{
    for (const StreamingAnswer &answer : m_streams) {
        if (answer.sessionId == sessionId)
            return true;
    }
    return false;
}

bool ChatState::isStreaming() const
{
    return m_currentSession && isStreamingIn(m_currentSession->id);
}

QString ChatState::partialResponse() const
{
    if (!m_currentSession)
        return {};
    for (const StreamingAnswer &answer : m_streams) {
        if (answer.sessionId == m_currentSession->id)
            return answer.text.toString();
    }
    return {};
}

} // namespace orvanto
