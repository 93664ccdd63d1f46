#pragma once

#include <QFileInfo>
#include <QString>

#include <sys/resource.h>

#include <csignal>

namespace orvanto::test {

// Lets no file of this process grow more than `room` bytes past the current size of `file` while
// alive, so that a write that needs more fails the way it would on a full disk: a write that
// starts past the limit fails with EFBIG, one that crosses it is cut short.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(const QString &file, qint64 room = 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(QFileInfo(file).size() + room);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
};

} // namespace orvanto::test
