#include "infrastructure/net/sse_stream.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/key_redaction.h"
#include "infrastructure/net/reply_watcher.h"
#include "infrastructure/net/sse_decoder.h"

#include <QPointer>

#include <algorithm>

namespace orvanto {
namespace {

// Items handed to the consumer before the generator lets the event loop turn once. Passing an item
// to an awaiting consumer and back may nest a call each time (it does without optimisation and
// under AddressSanitizer), so a read that held thousands of events would otherwise exhaust the
// stack; a turn of the event loop unwinds it.
constexpr qsizetype kItemsPerTurn = 32;

constexpr qint64 kReadSliceBytes = 64 * 1024;

QString errorFragment(const QString &description, const QString &apiKey)
{
    return QStringLiteral("Error: ") + redactKey(description, apiKey);
}

// Feeds the decoder's payloads to the interpreter until it needs more bytes. Returns false when the
// stream is over (end marker or failure); `out` then holds the last fragments to deliver.
bool drainPayloads(SseDecoder &decoder, PayloadInterpreter interpret, PayloadOutcome &scratch,
                   QStringList &out, const QString &apiKey, bool compressed = false)
{
    while (auto payload = decoder.nextPayload()) {
        scratch.reset();
        const qsizetype thoughtBefore = scratch.report.thinking.size();
        interpret(*payload, scratch);
        if (scratch.answerStartsOver)
            scratch.report.answerRestartsAt = scratch.delivered;
        const qsizetype outBefore = out.size();
        out += scratch.fragments;
        // Reasoning alone still wakes the consumer, which reads it from the report; so does an
        // answer that starts over empty.
        if (scratch.fragments.isEmpty()
            && (scratch.report.thinking.size() > thoughtBefore || scratch.answerStartsOver))
            out.append(QString());
        scratch.delivered += out.size() - outBefore;
        if (scratch.error && scratch.unreadable && scratch.report.completed) {
            // The service had marked the answer whole (finish reason, end marker): an unreadable
            // trailer (a number JSON cannot hold, a cut usage event) ends the stream but breaks
            // nothing of the answer, and its text is not the answer's.
            return false;
        }
        if (scratch.error) {
            // A payload cut short by the end of the body fails to parse because of the cut.
            out.append(errorFragment(decoder.lastPayloadUnterminated()
                                             ? QStringLiteral("the connection ended in the middle "
                                                              "of an event")
                                             : *scratch.error,
                                     apiKey));
            return false;
        }
        if (scratch.done)
            return false;
    }
    if (decoder.failed()) {
        // A few compressed bytes that inflate past the line bound are a compression bomb.
        out.append(errorFragment(compressed && decoder.lineTooLong() ? unreadableCompressedBody(
                                         QStringLiteral("it expands to a line longer "
                                                        "than %1 bytes")
                                                 .arg(decoder.maxLineBytes()))
                                                                     : decoder.errorString(),
                                 apiKey));
        return false;
    }
    return true;
}

} // namespace

QStringList decodeServerSentEvents(const QList<QByteArrayView> &chunks,
                                   PayloadInterpreter interpret, const QString &apiKey,
                                   StreamReport *report)
{
    SseDecoder decoder;
    PayloadOutcome scratch;
    QStringList out;
    const auto finish = [&] {
        if (report)
            *report = scratch.report;
        return out;
    };
    for (const QByteArrayView chunk : chunks) {
        decoder.feed(chunk);
        if (!drainPayloads(decoder, interpret, scratch, out, apiKey))
            return finish();
    }
    decoder.finish();
    if (drainPayloads(decoder, interpret, scratch, out, apiKey) && !scratch.report.completed)
        out.append(errorFragment(answerCutShortText(), apiKey));
    return finish();
}

QCoro::AsyncGenerator<QString> streamServerSentEvents(QNetworkAccessManager *manager,
                                                      QNetworkRequest request, QByteArray body,
                                                      PayloadInterpreter interpret, QString apiKey,
                                                      StreamCancellationPtr cancellation,
                                                      StreamReportPtr report,
                                                      std::chrono::milliseconds idleTimeout)
{
    const auto isCancelled
            = [&cancellation] { return cancellation && cancellation->isCancelled(); };
    if (isCancelled())
        co_return;

    ReplyWatcher watcher(manager->post(request, body), ReplyWatcher::Redirects::Refuse);
    watcher.setIdleTimeout(idleTimeout);
    const auto failureText = [&watcher](const QNetworkReply *reply) {
        return watcher.failure() ? *watcher.failure()
                                 : networkFailureText(reply->error(), reply->errorString());
    };
    QMetaObject::Connection onCancel;
    if (cancellation) {
        // Aborting finishes the reply, which wakes the loop below; it then sees the cancellation.
        QPointer<QNetworkReply> reply = watcher.reply();
        onCancel = QObject::connect(
                cancellation.get(), &StreamCancellation::cancelled, cancellation.get(), [reply] {
                    if (reply && !reply->isFinished() && reply->error() == QNetworkReply::NoError)
                        reply->abort();
                });
    }
    // Disconnects on every way out of the frame, including its destruction while suspended.
    const std::unique_ptr<QMetaObject::Connection, void (*)(QMetaObject::Connection *)> guard(
            &onCancel, [](QMetaObject::Connection *c) { QObject::disconnect(*c); });

    SseDecoder decoder;
    PayloadOutcome scratch;
    QStringList pending;
    bool statusChecked = false;

    qsizetype sinceTurn = 0; // items handed out since the event loop last resumed this frame

    while (true) {
        if (!watcher.hasActivity())
            sinceTurn = 0; // the wait below suspends until the event loop resumes this frame
        co_await watcher.activity();
        if (isCancelled())
            co_return;
        if (watcher.failure()) { // a refused redirect or a silent service; nothing is left to read
            co_yield errorFragment(*watcher.failure(), apiKey);
            co_return;
        }
        QNetworkReply *reply = watcher.reply();
        if (!reply) {
            co_yield errorFragment(QStringLiteral("the request was dropped"), apiKey);
            co_return;
        }

        if (!statusChecked) {
            const QVariant statusAttribute
                    = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (statusAttribute.isValid()) {
                statusChecked = true;
                const int status = statusAttribute.toInt();
                if (status < 200 || status > 299) {
                    // The service explains itself in the body; read it up to the cap, so a body
                    // that never ends still ends the stream.
                    QByteArray errorBody;
                    while (true) {
                        if (QNetworkReply *current = watcher.reply())
                            errorBody += current->read(
                                    std::min<qint64>(kMaxErrorBodyBytes - errorBody.size(),
                                                     current->bytesAvailable()));
                        if (errorBody.size() >= kMaxErrorBodyBytes || watcher.isDone())
                            break;
                        co_await watcher.activity();
                        if (isCancelled())
                            co_return;
                    }
                    co_yield errorFragment(httpStatusText(status, errorBody), apiKey);
                    co_return;
                }
            } else if (watcher.isDone()) {
                co_yield errorFragment(failureText(reply), apiKey);
                co_return;
            }
        }

        // In slices, each decoded before the next is read: the decoder's line bound then also
        // bounds what is held, however much the reply had buffered.
        const bool finished = watcher.isDone();
        const bool compressed = isCompressed(*reply);
        bool goOn = true;
        while (goOn && reply->bytesAvailable() > 0) {
            decoder.feed(reply->read(std::min<qint64>(kReadSliceBytes, reply->bytesAvailable())));
            goOn = drainPayloads(decoder, interpret, scratch, pending, apiKey, compressed);
        }
        if (goOn && finished && reply->error() == QNetworkReply::NoError) {
            decoder.finish();
            goOn = drainPayloads(decoder, interpret, scratch, pending, apiKey, compressed);
        }
        if (finished && compressed && reply->error() == QNetworkReply::UnknownContentError
            && (goOn || decoder.failed())) {
            // Whatever the decoder made of the last bytes, they came from the failed inflation.
            if (!goOn)
                pending.removeLast();
            pending.append(errorFragment(unreadableCompressedBody(), apiKey));
            goOn = false;
        }
        if (report)
            *report = scratch.report;
        // A body can end cleanly in HTTP terms (a close-delimited body, a garbled chunk size read
        // as the last chunk) and still be cut short: only the service's own mark makes an answer
        // whole. Once it is there, a connection that then breaks loses nothing of the answer.
        if (goOn && finished && !scratch.report.completed) {
            pending.append(errorFragment(reply->error() == QNetworkReply::NoError
                                                 ? answerCutShortText()
                                                 : failureText(reply),
                                         apiKey));
            goOn = false;
        }
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (++sinceTurn > kItemsPerTurn) {
                co_await watcher.nextTurn();
                sinceTurn = 1;
                if (isCancelled())
                    co_return;
            }
            co_yield pending[i];
            if (isCancelled())
                co_return;
        }
        pending.clear();
        if (!goOn || finished)
            co_return; // the watcher aborts a reply that is still open (after an end marker)
    }
}

} // namespace orvanto
