#pragma once

#include "core/utils/budget_period.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// The number formats of the chat screen, shared by QML and the tests.
class ChatFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "$0.01234": the cost of the current session.
    [[nodiscard]] Q_INVOKABLE static QString sessionCost(double cost);
    // 4 decimals: the total spend in the budget banner.
    [[nodiscard]] Q_INVOKABLE static QString totalSpend(double spend);
    // The shortest text that reads back as the same number, a whole number with ".0".
    [[nodiscard]] Q_INVOKABLE static QString budgetLimit(double limit);
    // "" when there is no banner, else the banner's one line.
    [[nodiscard]] Q_INVOKABLE static QString budgetBanner(double spend, double limit);
    [[nodiscard]] Q_INVOKABLE static bool nearLimit(double spend, double limit);
    [[nodiscard]] Q_INVOKABLE static bool overLimit(double spend, double limit);
    [[nodiscard]] Q_INVOKABLE static bool inputBlocked(double spend, double limit, bool block);
    // "· 120 tokens ($0.000150)" when both estimates are given, else "".
    [[nodiscard]] Q_INVOKABLE static QString estimate(const QVariant &tokens, const QVariant &cost);
    // What a message cost: "· 10,000 tokens billed, 8,000 cached, 1,500 written to cache
    // ($0.012000)" when the service billed it, "· ≈ 120 tokens (≈ $0.000150)" for an estimate, "… ·
    // no price" for a model without a price.
    [[nodiscard]] Q_INVOKABLE static QString messageCost(
            const QVariant &estimatedTokens, const QVariant &estimatedCost,
            const QVariant &billedTokens, const QVariant &billedCost,
            const QVariant &cachedTokens = QVariant(), const QVariant &reasoningTokens = QVariant(),
            const QVariant &cacheWriteTokens = QVariant());
    // The label's tooltip: where the figures come from and how they split, "" when there are none.
    [[nodiscard]] Q_INVOKABLE static QString messageCostSource(
            const QVariant &estimatedTokens, const QVariant &estimatedCost,
            const QVariant &billedTokens, const QVariant &billedCost,
            const QVariant &cachedTokens = QVariant(), const QVariant &reasoningTokens = QVariant(),
            const QVariant &cacheWriteTokens = QVariant());
    // An answer's info line: "0.8 s to first token · 42 tokens/s · 6.3 s", the speed marked "≈"
    // when counted from the text and left out when it cannot be told; "" for an answer that was
    // not timed.
    [[nodiscard]] Q_INVOKABLE static QString answerInfo(
            const QVariant &firstTokenMs, const QVariant &durationMs, const QVariant &billedTokens,
            const QVariant &estimatedTokens, const QVariant &reasoningTokens, bool reasoningShown);
    // Its tooltip: what each figure measures.
    [[nodiscard]] Q_INVOKABLE static QString answerInfoSource(const QVariant &billedTokens,
                                                              const QVariant &reasoningTokens,
                                                              bool reasoningShown);
    // "0.8 s", "12 s", "2 min 5 s"; "" when not a number.
    [[nodiscard]] Q_INVOKABLE static QString duration(const QVariant &ms);
    [[nodiscard]] Q_INVOKABLE static QString displayTitle(const QString &title);
    [[nodiscard]] Q_INVOKABLE static bool isBlank(const QString &text);
    // When a chat was last active, as short as the distance allows: "14:02" today, "Yesterday",
    // "Dec 3" this year, "Dec 3, 2024" before. "" for an invalid time.
    [[nodiscard]] Q_INVOKABLE static QString activityLabel(double msSinceEpoch);
    [[nodiscard]] static QString activityLabel(const QDateTime &when, const QDateTime &now);
};

} // namespace orvanto
