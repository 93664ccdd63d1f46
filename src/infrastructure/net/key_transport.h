#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvanto {

// This computer: "localhost" or an address in 127.0.0.0/8 or ::1.
[[nodiscard]] bool isLoopbackHost(const QString &host);

// Why an API key must not be sent to this address, or nothing when it may: a key travels over
// https, or over plain http only to this computer, where nobody on the way can read it.
[[nodiscard]] std::optional<QString> keyTransportProblem(const QUrl &url);

} // namespace orvanto
