#pragma once

#include <QObject>
#include <QTimer>

namespace orvanto {

// Hands the heap's free pages back to the system once the event loop is idle. The allocator keeps
// what a program frees for its next allocations; after an answer or a chat's rows are let go that
// is several megabytes the screen will not need again soon. Requests made before the trim runs
// fold into one.
class HeapTrim : public QObject
{
    Q_OBJECT
public:
    explicit HeapTrim(QObject *parent = nullptr);

    void request();

Q_SIGNALS:
    void trimmed();

private:
    void trim();

    QTimer m_idle;
};

} // namespace orvanto
