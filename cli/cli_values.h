#pragma once

#include <QDate>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto::cli {

// The value formats the commands share.

// "$0.0120": dollars with a fixed number of decimals.
[[nodiscard]] QString money(double value, int decimals = 4);
// A number, or null when there is none.
[[nodiscard]] QJsonValue optionalNumber(const std::optional<double> &value);
[[nodiscard]] QJsonValue optionalInteger(const std::optional<std::int64_t> &value);
// Writes a document to standard output, indented.
void printJson(const QJsonDocument &document);
// A day written exactly as yyyy-MM-dd ("2026-3-1" is not one), or nothing.
[[nodiscard]] std::optional<QDate> parseDay(const QString &text);

} // namespace orvanto::cli
