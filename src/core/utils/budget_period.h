#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

namespace orvanto {

// The budget counts the spend of the current calendar month in local time. The month starts on
// the 1st at 00:00, or at the first moment of the 1st when a time-zone change skips midnight.
[[nodiscard]] QDateTime monthStart(const QDateTime &now);
[[nodiscard]] QDateTime nextMonthStart(const QDateTime &now);

// Where the month's spend stands against the budget limit. A limit of 0 or less (or not a number)
// means no limit is in force, so nothing warns or blocks then.
struct BudgetStatus
{
    enum class Level { Ok, Near, Over, Blocked };

    bool nearLimit = false;    // from 85 % of the limit
    bool overLimit = false;    // at the limit or above
    bool inputBlocked = false; // over the limit with blocking on

    [[nodiscard]] static BudgetStatus evaluate(double spend, double limit, bool blockOnLimit);
    [[nodiscard]] Level level() const;
    // "ok", "near", "over" or "blocked".
    [[nodiscard]] QString levelName() const;
};

// Tells when the local calendar month has turned, so that the month's spend (and with it the
// budget banner and the block) is taken afresh without a restart. It checks at the next month
// start and at least hourly, so a changed clock or time zone is noticed too.
class MonthWatch : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit MonthWatch(QObject *parent = nullptr);
    // The clock is the local time by default; tests give their own.
    void setClock(Clock clock);
    [[nodiscard]] QDateTime now() const { return m_clock(); }
    // The start of the month as of the last check.
    [[nodiscard]] QDateTime currentMonthStart() const { return m_monthStart; }
    // How long the watch waits before it looks at the clock again.
    [[nodiscard]] int nextCheckInMs() const { return m_timer.interval(); }

    // Looks at the clock: emits monthChanged when the month differs from the last check, and
    // arms the next check.
    void check();

Q_SIGNALS:
    void monthChanged();

private:
    void arm();

    Clock m_clock;
    QDateTime m_monthStart;
    QTimer m_timer;
};

} // namespace orvanto
