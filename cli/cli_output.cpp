#include "cli_output.h"

#include <QByteArray>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#define NULL_DEVICE "NUL"
#else
#include <unistd.h>
#define NULL_DEVICE "/dev/null"
#endif

namespace orvanto::cli {

std::FILE *Output::s_data = stdout;
std::FILE *Output::s_error = stderr;

void Output::install(bool verbose)
{
    std::fflush(stdout);
    const int dataFd = dup(1);
    const int errorFd = dup(2);
    if (dataFd < 0 || errorFd < 0)
        return;
    std::FILE *data = fdopen(dataFd, "w");
    std::FILE *error = fdopen(errorFd, "w");
    if (!data || !error)
        return;
    s_data = data;
    s_error = error;
    if (verbose) {
        dup2(2, 1);
    } else {
        const int sink = open(NULL_DEVICE, O_WRONLY);
        if (sink >= 0) {
            dup2(sink, 1);
            dup2(sink, 2);
        }
    }
}

void Output::data(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), s_data);
    std::fflush(s_data);
}

void Output::line(const QString &text)
{
    data(text + u'\n');
}

void Output::error(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), s_error);
    std::fflush(s_error);
}

} // namespace orvanto::cli
