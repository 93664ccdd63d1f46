#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// Number and date texts shown by the settings and analytics screens. Kept out of QML so the exact
// rounding and parsing rules can be tested on their own.
class DisplayFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Exactly `decimals` digits after the point, the nearest decimal text, a tie going away from
    // zero.
    [[nodiscard]] Q_INVOKABLE static QString fixed(double value, int decimals);
    // The shortest text that reads back as the same double; whole numbers keep a ".0" so that a
    // limit never looks like an integer field ("0.0", "25.0", "1e+21", "1e-7").
    [[nodiscard]] Q_INVOKABLE static QString shortest(double value);
    // Reads a decimal number the way a standard double parser does: surrounding white space,
    // optional sign, fraction and exponent, "Infinity" and "NaN". Anything else is 0.
    [[nodiscard]] Q_INVOKABLE static double parseLimit(const QString &text);
    // value / total as a percentage with one decimal; a zero total reads "0.0%". A share that
    // would round to 0.0 % or 100.0 % without being it reads "<0.1%" or ">99.9%".
    [[nodiscard]] Q_INVOKABLE static QString sharePercent(double value, double total);
    // The widths of a share bar's segments, in the values' order, summing to `width`: each in
    // proportion to its value, but at least `minimum` wide for any value above 0 (the others
    // give up that room in proportion); a value of 0 (or less) gets no width.
    [[nodiscard]] Q_INVOKABLE static QList<double> shareWidths(const QList<double> &values,
                                                               double width, double minimum);
    // The colour of a provider or model in every chart: taken from its id, so it stays the
    // same whatever else is shown beside it.
    [[nodiscard]] Q_INVOKABLE static QString seriesColor(const QString &key);
    // The value axis of a chart whose largest value is `maximum`: 0 and then equal round steps
    // (1, 2 or 5 times a power of ten), the last at or above the maximum: two to five steps.
    [[nodiscard]] Q_INVOKABLE static QList<double> axisTicks(double maximum);
    // A tick's label with as many decimals as the step needs, cents at least below a dollar:
    // "$0.05", "$1.50", "$2", "$0.0002".
    [[nodiscard]] Q_INVOKABLE static QString axisLabel(double value, double step);
    // Height of a daily bar in logical pixels for an axis that ends at `top`: 100 high there.
    [[nodiscard]] Q_INVOKABLE static double barHeight(double value, double top);
    // A total of money with its marks: "≈ " before it when part of it is estimated, " + 3
    // unpriced" after it when that many messages have no price and are not in it.
    [[nodiscard]] Q_INVOKABLE static QString spendTotal(double total, double estimated,
                                                        int unpriced, int decimals);
    // "All Time" unless both bounds are set, else "MMM d - MMM d" in en_US.
    // The bounds are dates or null.
    [[nodiscard]] Q_INVOKABLE static QString dateRangeLabel(const QVariant &start,
                                                            const QVariant &end);
    [[nodiscard]] Q_INVOKABLE static QString providerLabel(const QString &provider);
    // "MMM d, HH:mm" in en_US, local time.
    [[nodiscard]] Q_INVOKABLE static QString logTimestamp(const QDateTime &timestamp);
    // "Nov 3, 2025" for a "yyyy-MM-dd" key, the key itself when it is not a date.
    [[nodiscard]] Q_INVOKABLE static QString dayLabel(const QString &dayKey);
    // "1,234" in en_US.
    [[nodiscard]] Q_INVOKABLE static QString count(double value);
    // The day of the month of a "yyyy-MM-dd" key.
    [[nodiscard]] Q_INVOKABLE static QString dayOfMonth(const QString &dayKey);
};

} // namespace orvanto
