#pragma once

#include "core/providers/base_ai_provider.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <optional>
#include <stdexcept>

namespace orvanto::test {

// A provider that answers from a script: fragments, then optionally a thrown error, or a stream
// that stays open until it is cancelled. A stream that runs to its end is reported complete.
class FakeProvider : public BaseAIProvider
{
public:
    struct Script
    {
        QStringList fragments = {};
        std::optional<QString> thrownError = std::nullopt;
        bool endless = false;
        // What the service reports about the answer, handed over once the fragments are out.
        std::optional<StreamReport> report = std::nullopt;
        // The answer starts over at this fragment, the text before it having been `reasoning`
        // (told by the report just before that fragment, as an endpoint's stream does).
        std::optional<qsizetype> restartAt = std::nullopt;
        QString reasoning = {};
    };
    struct Call
    {
        QString apiKey;
        QList<ChatMessage> history;
        QString model;
        QString message;
        ChatRequestOptions options;
        QList<MessageAttachment> attachments;
    };

    explicit FakeProvider(QString id, QStringList models = {})
        : m_id(std::move(id)), m_models(std::move(models))
    { }

    [[nodiscard]] QString id() const override { return m_id; }

    QCoro::Task<QStringList> getAvailableModels(QString apiKey) override
    {
        modelRequests.append(apiKey);
        const QStringList models = m_models;
        // A slow service: the list comes when the test opens the gate.
        if (const auto gate = modelGate; gate && !gate->isCancelled())
            co_await qCoro(gate.get(), &StreamCancellation::cancelled);
        co_return models;
    }

    QCoro::AsyncGenerator<QString> sendMessageStream(QString apiKey, QList<ChatMessage> history,
                                                     QString model, QString message,
                                                     StreamCancellationPtr cancellation,
                                                     StreamReportPtr report,
                                                     ChatRequestOptions options,
                                                     QList<MessageAttachment> attachments) override
    {
        calls.append({apiKey, history, model, message, options, attachments});
        const Script current = script;
        for (qsizetype i = 0; i < current.fragments.size(); ++i) {
            const QString &fragment = current.fragments.at(i);
            if (cancellation && cancellation->isCancelled())
                co_return;
            if (report && current.restartAt == i) {
                report->thinking.append(current.reasoning);
                report->answerRestartsAt = i;
            }
            QString copy = fragment;
            co_yield copy;
        }
        if (report && current.report)
            *report = *current.report;
        if (current.thrownError)
            throw std::runtime_error(current.thrownError->toStdString());
        if (current.endless && cancellation && !cancellation->isCancelled())
            co_await qCoro(cancellation.get(), &StreamCancellation::cancelled);
        if (report && !(cancellation && cancellation->isCancelled())) {
            report->completed = true;
            report->finishReason = finishReason;
        }
    }

    Script script;
    QString finishReason; // reported by every stream that runs to its end
    QList<Call> calls;
    QStringList modelRequests;
    // When set, model lists wait until it is cancelled.
    std::shared_ptr<StreamCancellation> modelGate;

private:
    QString m_id;
    QStringList m_models;
};

} // namespace orvanto::test
