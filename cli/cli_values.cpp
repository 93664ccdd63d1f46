#include "cli_values.h"

#include "cli_output.h"

namespace orvanto::cli {

QString money(double value, int decimals)
{
    return QStringLiteral("$") + QString::number(value, 'f', decimals);
}

QJsonValue optionalNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInteger(const std::optional<std::int64_t> &value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

void printJson(const QJsonDocument &document)
{
    Output::data(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

std::optional<QDate> parseDay(const QString &text)
{
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != text)
        return std::nullopt;
    return day;
}

} // namespace orvanto::cli
