#pragma once

#include "core/providers/base_ai_provider.h"
#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/think_tags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>

#include <chrono>
#include <optional>

namespace orvanto {

// What one "data" payload of a service's stream means.
struct PayloadOutcome
{
    QStringList fragments;        // answer text, in order
    bool done = false;            // the stream's end marker
    std::optional<QString> error; // the stream failed; the text is not yet redacted
    bool unreadable = false;      // the failure is a payload the interpreter could not parse
    StreamReport report;          // what the service said of the answer so far; reset() keeps it
    // For interpreters that read a reasoning section at the start of the text; reset() keeps it.
    ThinkTagSplitter thinkTags;
    // The answer before this payload's fragments was reasoning: they start it over.
    bool answerStartsOver = false;
    qsizetype delivered = 0; // fragments of the payloads before; reset() keeps it

    void reset()
    {
        fragments.clear();
        done = false;
        error.reset();
        unreadable = false;
        answerStartsOver = false;
    }
};

using PayloadInterpreter = void (*)(QByteArrayView payload, PayloadOutcome &outcome);

// POSTs `body` and streams the answer fragments that `interpret` finds in the SSE body. A payload
// that brings only reasoning (which goes to the report's thinking) is an empty fragment; one that
// starts the answer over sets the report's answerRestartsAt to its first fragment.
//
// Lazy: nothing is sent before the consumer first awaits begin(). Any failure (no connection, a
// status outside 200-299, a broken line, a payload the interpreter rejects, a connection dropped
// mid-answer, a body that ends before the interpreter marked the answer complete, a redirect, no
// byte for `idleTimeout`) ends the stream with one last fragment "Error: " + a description from
// which `apiKey` is redacted; fragments delivered before stay delivered. A payload the interpreter
// cannot parse after the answer was marked complete ends the stream without that fragment.
// Cancelling through `cancellation` aborts the request and ends the stream without an error
// fragment. `report`, when given, receives what the interpreter gathered in PayloadOutcome::report.
QCoro::AsyncGenerator<QString> streamServerSentEvents(QNetworkAccessManager *manager,
                                                      QNetworkRequest request, QByteArray body,
                                                      PayloadInterpreter interpret, QString apiKey,
                                                      StreamCancellationPtr cancellation,
                                                      StreamReportPtr report = nullptr,
                                                      std::chrono::milliseconds idleTimeout
                                                      = kDefaultStreamIdleTimeout);

// Runs a whole SSE body, given as chunks, through the decoder and `interpret`: the fragments the
// stream above would deliver for these bytes (without the network).
[[nodiscard]] QStringList decodeServerSentEvents(const QList<QByteArrayView> &chunks,
                                                 PayloadInterpreter interpret,
                                                 const QString &apiKey = {},
                                                 StreamReport *report = nullptr);

} // namespace orvanto
