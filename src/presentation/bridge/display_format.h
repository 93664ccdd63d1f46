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
    // value / total as a percentage with one decimal; a zero total reads "0.0%".
    [[nodiscard]] Q_INVOKABLE static QString sharePercent(double value, double total);
    // Bar segment weight: the value in whole cents, truncated toward zero.
    [[nodiscard]] Q_INVOKABLE static double centsWeight(double value);
    // Height of a daily bar in logical pixels: the highest day is 100 high.
    [[nodiscard]] Q_INVOKABLE static double barHeight(double value, double maximum);
    // "All Time" unless both bounds are set, else "MMM d - MMM d" in en_US.
    // The bounds are dates or null.
    [[nodiscard]] Q_INVOKABLE static QString dateRangeLabel(const QVariant &start,
                                                            const QVariant &end);
    [[nodiscard]] Q_INVOKABLE static QString providerLabel(const QString &provider);
    // "MMM d, HH:mm" in en_US, local time.
    [[nodiscard]] Q_INVOKABLE static QString logTimestamp(const QDateTime &timestamp);
    // The day of the month of a "yyyy-MM-dd" key.
    [[nodiscard]] Q_INVOKABLE static QString dayOfMonth(const QString &dayKey);
    // Index into the five-colour chart palette for the entry at `position`.
    [[nodiscard]] Q_INVOKABLE static int paletteIndex(int position);
};

} // namespace orvanto
