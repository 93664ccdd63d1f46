#include "presentation/blocs/streaming_text.h"

namespace orvanto {

StreamingText::StreamingText(const QString &text)
    : m_buffer(std::make_shared<QString>(text.constData(), text.size())), m_size(text.size())
{ }

QString StreamingText::toString() const
{
    // Built from raw characters: a shallow copy of the buffer would make the next append detach.
    return m_buffer ? QString(m_buffer->constData(), m_size) : QString();
}

QStringView StreamingText::view() const
{
    return m_buffer ? QStringView(m_buffer->constData(), m_size) : QStringView();
}

QStringView StreamingText::since(qsizetype offset) const
{
    return view().mid(qBound(qsizetype(0), offset, m_size));
}

StreamingText StreamingText::appended(QStringView fragment) const
{
    StreamingText next;
    if (m_buffer && m_buffer->size() == m_size) {
        next.m_buffer = m_buffer;
    } else {
        next.m_buffer = std::make_shared<QString>();
        next.m_buffer->reserve(m_size + fragment.size());
        next.m_buffer->append(view());
    }
    next.m_buffer->append(fragment);
    next.m_size = m_size + fragment.size();
    return next;
}

} // namespace orvanto
