// orvanto-cli: the chat sessions, answers, usage and keys of Orvanto from a terminal.
#include "cli_commands.h"
#include "cli_options.h"
#include "cli_output.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <exception>

using namespace orvanto::cli;

namespace {

QCoro::Task<> runCommand(Commands *commands, int *exitCode, bool *finished)
{
    // A failure that escapes a command (a damaged stored record read while printing) must end the
    // program: the loop below would otherwise wait for a result that never comes.
    try {
        *exitCode = co_await commands->run();
    } catch (const std::exception &error) {
        Output::error(QString::fromUtf8(error.what()));
        *exitCode = Failure;
    }
    *finished = true;
    QCoreApplication::exit(*exitCode);
}

// A write to standard output that failed makes a clean run a failed one, and says why.
int withOutputChecked(int exitCode)
{
    Output::flush();
    const QString error = Output::dataError();
    if (error.isEmpty())
        return exitCode;
    Output::error(error);
    return exitCode == Success ? int(Failure) : exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    // A write past a file size limit (ulimit -f), or into a pipe whose reader has gone, fails
    // with an error that is reported, instead of ending the program without a word in the middle
    // of an answer that is then lost.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanto-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTO_VERSION));

    const ParseResult parsed = parseArguments(QCoreApplication::arguments());
    Output::install(parsed.options.verbose);
    if (!parsed.error.isEmpty()) {
        Output::error(parsed.error + QStringLiteral(" Run orvanto-cli --help for the usage."));
        return UsageError;
    }
    if (parsed.options.help) {
        Output::data(helpText());
        return withOutputChecked(Success);
    }
    if (parsed.options.version) {
        Output::line(QStringLiteral("orvanto-cli ") + QCoreApplication::applicationVersion());
        return withOutputChecked(Success);
    }
    if (parsed.options.command.isEmpty()) {
        Output::error(QStringLiteral("No command given. Run orvanto-cli --help for the usage."));
        return UsageError;
    }

    Commands commands(parsed.options);
    int exitCode = Failure;
    bool finished = false;
    QCoro::Task<> task = runCommand(&commands, &exitCode, &finished);
    // A command that needs no waiting is done before the loop would start.
    if (!finished)
        app.exec();
    return withOutputChecked(exitCode);
}
