#include "presentation/bridge/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvanto {

HeapTrim::HeapTrim(QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &HeapTrim::trim);
}

void HeapTrim::request()
{
    if (!m_idle.isActive())
        m_idle.start();
}

void HeapTrim::trim()
{
#if defined(__GLIBC__)
    // Other allocators give freed pages back by themselves.
    malloc_trim(0);
#endif
    Q_EMIT trimmed();
}

} // namespace orvanto
