#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace orvanto::test {

// Switches the process's local time zone for as long as it lives (by TZ, which the C library and
// Qt's local time follow), then restores the one before.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char *zone)
        : m_wasSet(qEnvironmentVariableIsSet("TZ")), m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalTimeZone(const LocalTimeZone &) = delete;
    LocalTimeZone &operator=(const LocalTimeZone &) = delete;

private:
    bool m_wasSet;
    QByteArray m_saved;
};

} // namespace orvanto::test
