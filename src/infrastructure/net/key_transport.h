#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcoroasyncgenerator.h>

#include <optional>

namespace orvanto {

// This computer: "localhost" or an address in 127.0.0.0/8 or ::1.
[[nodiscard]] bool isLoopbackHost(const QString &host);

// Why an API key must not be sent to this address, or nothing when it may: a key travels over
// https, or over plain http only to this computer, where nobody on the way can read it.
[[nodiscard]] std::optional<QString> keyTransportProblem(const QUrl &url);

// Why the built-in service's address in the environment variable `variable` cannot be given the
// key ("ORVANTO_OPENAI_BASE_URL is refused: ..."), or nothing when it can or is unset.
[[nodiscard]] std::optional<QString> environmentAddressRefusal(const char *variable);

// An answer stream that sends nothing and ends at once with "Error: refused to send: <problem>".
[[nodiscard]] QCoro::AsyncGenerator<QString> refusedStream(QString problem);

} // namespace orvanto
