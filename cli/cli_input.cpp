#include "cli_input.h"

#include <QFile>

#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvanto::cli {

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(input.readAll());
}

bool standardInputIsTerminal()
{
#ifndef _WIN32
    return ::isatty(0) == 1;
#else
    return false;
#endif
}

} // namespace orvanto::cli
