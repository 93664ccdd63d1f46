#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// One antialiased arc of a circle, painted into a small texture. A Qt Quick Shape needs a
// multisampled layer for smooth edges, and that layer is a render pass of its own every time the
// arc moves; under a software rasteriser it cost more than the rest of the window's frame. This
// item repaints only its own few pixels and is drawn with the window in one pass.
class ProgressArc : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(double startAngle READ startAngle WRITE setStartAngle NOTIFY startAngleChanged)
    Q_PROPERTY(double sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY sweepAngleChanged)
    Q_PROPERTY(bool roundCaps READ roundCaps WRITE setRoundCaps NOTIFY roundCapsChanged)

public:
    explicit ProgressArc(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // The stroke lies inside the item: its outer edge touches the item's shorter side.
    [[nodiscard]] double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);
    // Degrees clockwise from 3 o'clock, as Qt Quick's PathAngleArc counts them.
    [[nodiscard]] double startAngle() const { return m_startAngle; }
    void setStartAngle(double degrees);
    // Degrees clockwise from the start.
    [[nodiscard]] double sweepAngle() const { return m_sweepAngle; }
    void setSweepAngle(double degrees);
    // The stroke's ends are cut flat unless rounded; a round end reaches half the stroke's width
    // past the arc.
    [[nodiscard]] bool roundCaps() const { return m_roundCaps; }
    void setRoundCaps(bool round);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void strokeWidthChanged();
    void startAngleChanged();
    void sweepAngleChanged();
    void roundCapsChanged();

private:
    QColor m_color = Qt::white;
    double m_strokeWidth = 4;
    double m_startAngle = 0;
    double m_sweepAngle = 0;
    bool m_roundCaps = false;
};

} // namespace orvanto
