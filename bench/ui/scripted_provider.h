#pragma once

#include "core/providers/base_ai_provider.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

namespace orvanto::bench {

// Fragments for the one open stream, in the order the benchmark hands them over. The stream takes
// what is queued before it waits again, so nothing handed over (the end included) is missed
// whenever the stream happens to look.
class FragmentSource : public QObject
{
    Q_OBJECT
public:
    void push(const QString &fragment)
    {
        m_queue.append({fragment, false});
        Q_EMIT ready();
    }
    // A fragment of the model's reasoning, which a provider reports apart from the answer.
    void pushThinking(const QString &fragment)
    {
        m_queue.append({fragment, true});
        Q_EMIT ready();
    }
    void finish()
    {
        m_finished = true;
        Q_EMIT ready();
    }
    void reset()
    {
        m_queue.clear();
        m_finished = false;
    }
    struct Piece
    {
        QString text;
        bool thinking = false;
    };
    [[nodiscard]] bool hasNext() const { return !m_queue.isEmpty(); }
    [[nodiscard]] Piece takeNext() { return m_queue.takeFirst(); }
    [[nodiscard]] bool finished() const { return m_finished; }

Q_SIGNALS:
    void ready();

private:
    QList<Piece> m_queue;
    bool m_finished = false;
};

// Streams what the benchmark hands over; like a real provider it ends when the answer is stopped.
class ScriptedProvider : public BaseAIProvider
{
public:
    explicit ScriptedProvider(FragmentSource &source) : m_source(source) { }
    QString id() const override { return QStringLiteral("openai"); }
    QCoro::Task<QStringList> getAvailableModels(QString) override
    {
        co_return QStringList{QStringLiteral("gpt-4o")};
    }
    QCoro::AsyncGenerator<QString> sendMessageStream(QString, QList<ChatMessage>, QString, QString,
                                                     StreamCancellationPtr cancellation,
                                                     StreamReportPtr report, ChatRequestOptions,
                                                     QList<MessageAttachment>) override
    {
        FragmentSource *source = &m_source;
        source->reset();
        const QMetaObject::Connection onCancel = QObject::connect(
                cancellation.get(), &StreamCancellation::cancelled, source, &FragmentSource::ready);
        while (!cancellation->isCancelled()) {
            if (source->hasNext()) {
                // Reasoning goes to the report and wakes the consumer with an empty fragment, as a
                // provider hands it over.
                FragmentSource::Piece piece = source->takeNext();
                if (piece.thinking && report) {
                    report->thinking.append(piece.text);
                    co_yield QString();
                } else {
                    co_yield piece.text;
                }
                continue;
            }
            if (source->finished())
                break;
            co_await qCoro(source, &FragmentSource::ready);
        }
        QObject::disconnect(onCancel);
    }

private:
    FragmentSource &m_source;
};

} // namespace orvanto::bench
