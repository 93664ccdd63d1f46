#include "presentation/bridge/display_format.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvanto {

namespace {

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

} // namespace

QString DisplayFormat::fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    return QString::number(value, 'f', qBound(0, decimals, 20));
}

QString DisplayFormat::shortest(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, then laid out like the usual
    // number-to-text rule: plain digits from 1e-6 up to 1e21, scientific notation outside.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const auto ePos = scientific.find('e');
    std::string digits = scientific.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    const int k = int(digits.size());
    const int n = exponent + 1;

    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(std::size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, std::size_t(n)) + '.' + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += (n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
    if (value < 0)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

double DisplayFormat::parseLimit(const QString &text)
{
    static const QRegularExpression grammar(QStringLiteral(
            R"(^([+-]?)(?:(Infinity)|(NaN)|((?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))$)"));
    const auto match = grammar.match(text.trimmed());
    if (!match.hasMatch())
        return 0.0;
    const bool negative = match.captured(1) == QLatin1String("-");
    if (match.hasCaptured(2))
        return negative ? -qInf() : qInf();
    if (match.hasCaptured(3))
        return qQNaN();

    const QByteArray number = match.captured(4).toLatin1();
    double value = 0.0;
    const auto result = std::from_chars(number.constData(), number.constData() + number.size(),
                                        value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small becomes zero, as a double parser rounds.
        bool ok = false;
        value = QLocale::c().toDouble(QString::fromLatin1(number), &ok);
        value = std::isinf(value) ? qInf() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != number.constData() + number.size()) {
        return 0.0;
    }
    return negative ? -value : value;
}

QString DisplayFormat::sharePercent(double value, double total)
{
    const double share = total > 0.0 ? value / total * 100.0 : 0.0;
    return fixed(share, 1) + u'%';
}

double DisplayFormat::centsWeight(double value)
{
    if (!std::isfinite(value) || value <= 0.0)
        return 0.0;
    return std::trunc(value * 100.0);
}

double DisplayFormat::barHeight(double value, double maximum)
{
    if (!(maximum > 0.0) || !std::isfinite(value) || !std::isfinite(maximum))
        return 0.0;
    return qBound(0.0, value / maximum * 100.0, 100.0);
}

QString DisplayFormat::dateRangeLabel(const QVariant &startValue, const QVariant &endValue)
{
    const QDateTime start = startValue.isNull() ? QDateTime() : startValue.toDateTime();
    const QDateTime end = endValue.isNull() ? QDateTime() : endValue.toDateTime();
    if (!start.isValid() || !end.isValid())
        return QStringLiteral("All Time");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString pattern = QStringLiteral("MMM d");
    return locale.toString(start.toLocalTime(), pattern) + QStringLiteral(" - ")
            + locale.toString(end.toLocalTime(), pattern);
}

QString DisplayFormat::providerLabel(const QString &provider)
{
    return provider.isEmpty() ? QStringLiteral("All Providers") : provider.toUpper();
}

QString DisplayFormat::logTimestamp(const QDateTime &timestamp)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(timestamp.toLocalTime(), QStringLiteral("MMM d, HH:mm"));
}

QString DisplayFormat::dayOfMonth(const QString &dayKey)
{
    return dayKey.mid(8);
}

int DisplayFormat::paletteIndex(int position)
{
    return position < 0 ? 0 : position % 5;
}

} // namespace orvanto
