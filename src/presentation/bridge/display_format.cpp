#include "presentation/bridge/display_format.h"

#include "core/utils/spend_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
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
    const double share = total > 0.0 && std::isfinite(value) ? value / total * 100.0 : 0.0;
    if (share > 0.0 && share < 0.05)
        return QStringLiteral("<0.1%");
    if (share < 100.0 && share >= 99.95)
        return QStringLiteral(">99.9%");
    return fixed(share, 1) + u'%';
}

QList<double> DisplayFormat::shareWidths(const QList<double> &values, double width, double minimum)
{
    QList<double> widths(values.size(), 0.0);
    if (!(width > 0.0))
        return widths;
    double total = 0.0;
    qsizetype shown = 0;
    for (const double value : values) {
        if (std::isfinite(value) && value > 0.0) {
            total += value;
            ++shown;
        }
    }
    if (shown == 0)
        return widths;
    minimum = qBound(0.0, minimum, width / double(shown));
    // Segments that would be narrower than the minimum get it; the room they take comes from
    // the others, which are then shared again until none falls below the minimum.
    QList<bool> pinned(values.size(), false);
    for (;;) {
        double pinnedWidth = 0.0;
        double freeTotal = 0.0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!(std::isfinite(values[i]) && values[i] > 0.0))
                continue;
            if (pinned[i])
                pinnedWidth += minimum;
            else
                freeTotal += values[i];
        }
        const double room = width - pinnedWidth;
        bool changed = false;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!(std::isfinite(values[i]) && values[i] > 0.0))
                continue;
            if (pinned[i]) {
                widths[i] = minimum;
                continue;
            }
            widths[i] = freeTotal > 0.0 ? room * values[i] / freeTotal : 0.0;
            if (widths[i] < minimum) {
                pinned[i] = true;
                changed = true;
            }
        }
        if (!changed)
            return widths;
    }
}

QString DisplayFormat::seriesColor(const QString &key)
{
    // The built-in services keep the colours people know them by; everything else is spread
    // over the rest of the palette by a hash of its id (FNV-1a, the same on every run).
    if (key == u"openai")
        return QStringLiteral("#66BB6A");
    if (key == u"gemini")
        return QStringLiteral("#42A5F5");
    if (key == u"anthropic")
        return QStringLiteral("#FFA726");
    if (key.isEmpty() || key == u"unknown")
        return QStringLiteral("#9E9E9E");
    static const char *const palette[]
            = {"#FFA726", "#AB47BC", "#EF5350", "#26A69A", "#EC407A", "#FFCA28",
               "#5C6BC0", "#26C6DA", "#D4E157", "#8D6E63", "#42A5F5", "#66BB6A"};
    std::uint32_t hash = 2166136261u;
    for (const QChar c : key) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return QString::fromLatin1(palette[hash % std::size(palette)]);
}

QList<double> DisplayFormat::axisTicks(double maximum)
{
    if (!std::isfinite(maximum) || maximum <= 0.0)
        return {0.0};
    const double rough = maximum / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough)
            break;
    }
    const int count = int(std::ceil(maximum / step - 1e-9));
    QList<double> ticks;
    for (int i = 0; i <= count; ++i)
        ticks.append(double(i) * step);
    // i × step may fall an ulp short of a maximum that is itself a step.
    ticks.last() = std::max(ticks.last(), maximum);
    return ticks;
}

QString DisplayFormat::axisLabel(double value, double step)
{
    int decimals = 0;
    if (std::isfinite(step) && step > 0.0 && step < 1.0)
        decimals = qBound(2, int(std::ceil(-std::log10(step) - 1e-9)), 8);
    return QStringLiteral("$") + fixed(value, decimals);
}

double DisplayFormat::barHeight(double value, double top)
{
    if (!(top > 0.0) || !std::isfinite(value) || !std::isfinite(top))
        return 0.0;
    return qBound(0.0, value / top * 100.0, 100.0);
}

QString DisplayFormat::spendTotal(double total, double estimated, int unpriced, int decimals)
{
    return spendText(total, decimals, estimated > 0.0, unpriced);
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

QString DisplayFormat::dayLabel(const QString &dayKey)
{
    const QDate day = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return dayKey;
    return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(day, QStringLiteral("MMM d, yyyy"));
}

QString DisplayFormat::count(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qint64(std::llround(value)));
}

QString DisplayFormat::dayOfMonth(const QString &dayKey)
{
    return dayKey.mid(8);
}

} // namespace orvanto
