#include "core/utils/budget_period.h"

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

constexpr qint64 maxCheckIntervalMs = 60 * 60 * 1000;

} // namespace

QDateTime monthStart(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    return QDate(today.year(), today.month(), 1).startOfDay(Qt::LocalTime);
}

QDateTime nextMonthStart(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    return QDate(today.year(), today.month(), 1).addMonths(1).startOfDay(Qt::LocalTime);
}

BudgetStatus BudgetStatus::evaluate(double spend, double limit, bool blockOnLimit)
{
    BudgetStatus status;
    if (!(limit > 0.0))
        return status;
    status.nearLimit = spend >= 0.85 * limit;
    status.overLimit = spend >= limit;
    status.inputBlocked = status.overLimit && blockOnLimit;
    return status;
}

BudgetStatus::Level BudgetStatus::level() const
{
    if (inputBlocked)
        return Level::Blocked;
    if (overLimit)
        return Level::Over;
    return nearLimit ? Level::Near : Level::Ok;
}

QString BudgetStatus::levelName() const
{
    switch (level()) {
    case Level::Ok:
        return QStringLiteral("ok");
    case Level::Near:
        return QStringLiteral("near");
    case Level::Over:
        return QStringLiteral("over");
    case Level::Blocked:
        return QStringLiteral("blocked");
    }
    return {};
}

MonthWatch::MonthWatch(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); })
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MonthWatch::check);
    m_monthStart = monthStart(m_clock());
    arm();
}

void MonthWatch::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_monthStart = monthStart(m_clock());
    arm();
}

void MonthWatch::check()
{
    const QDateTime start = monthStart(m_clock());
    const bool changed = start != m_monthStart;
    m_monthStart = start;
    arm();
    if (changed)
        Q_EMIT monthChanged();
}

void MonthWatch::arm()
{
    const QDateTime now = m_clock();
    // A little after the boundary, so the clock reads the new month when the check runs.
    const qint64 untilNext = now.msecsTo(nextMonthStart(now)) + 50;
    m_timer.start(static_cast<int>(std::clamp<qint64>(untilNext, 50, maxCheckIntervalMs)));
}

} // namespace orvanto
