#include "presentation/bridge/progress_arc.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace orvanto {

ProgressArc::ProgressArc(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ProgressArc::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void ProgressArc::setStrokeWidth(double width)
{
    width = std::max(0.0, width);
    if (width == m_strokeWidth)
        return;
    m_strokeWidth = width;
    update();
    Q_EMIT strokeWidthChanged();
}

void ProgressArc::setStartAngle(double degrees)
{
    if (degrees == m_startAngle)
        return;
    m_startAngle = degrees;
    update();
    Q_EMIT startAngleChanged();
}

void ProgressArc::setSweepAngle(double degrees)
{
    if (degrees == m_sweepAngle)
        return;
    m_sweepAngle = degrees;
    update();
    Q_EMIT sweepAngleChanged();
}

void ProgressArc::setRoundCaps(bool round)
{
    if (round == m_roundCaps)
        return;
    m_roundCaps = round;
    update();
    Q_EMIT roundCapsChanged();
}

void ProgressArc::paint(QPainter *painter)
{
    const double radius = (std::min(width(), height()) - m_strokeWidth) / 2;
    if (radius <= 0 || m_strokeWidth <= 0 || m_sweepAngle == 0)
        return;
    QPen pen(m_color, m_strokeWidth);
    pen.setCapStyle(m_roundCaps ? Qt::RoundCap : Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF circle(width() / 2 - radius, height() / 2 - radius, 2 * radius, 2 * radius);
    // QPainter counts sixteenths of a degree, counter-clockwise.
    painter->drawArc(circle, int(std::lround(-m_startAngle * 16)),
                     int(std::lround(-m_sweepAngle * 16)));
}

} // namespace orvanto
