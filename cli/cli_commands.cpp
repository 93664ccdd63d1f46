/*
 * Runs one command line command from parsed options. The entry point looks up the command name in
 * a table, refuses options that do not belong to it, opens the data folder and the key store, and
 * then awaits the matching handler. Errors that blocs report meanwhile gather in a shared list,
 * which a handler prints and empties by waiting for a bloc to settle. Helpers turn the text of
 * model options into checked request settings and tell the user which of them a model will not
 * receive.
 */
#include "cli_commands.h"

#include "cli_output.h"

#include "core/bloc/bloc.h"
#include "infrastructure/storage/objectbox_data_folder.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <QDir>
#include <QLocale>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

namespace orvanto::cli {

Commands::Commands(Options options) : m_options(std::move(options))
{
    // The reporter holds a raw pointer to this object, so the object must stay at its address for
    // as long as the reporter is installed.
    BlocBase::setErrorReporter([this](const QString &line) { m_failures.append(line); });
}

Commands::~Commands()
{
    // Without this reset, a later bloc error would call into a destroyed object.
    BlocBase::setErrorReporter({});
}

// Returns the exit code as well as printing, so a caller can return the result directly. The hint
// is appended after a space, so the message should be a complete sentence.
int Commands::usageError(const QString &message) const
{
    Output::error(message + QStringLiteral(" Run orvanto-cli --help for the usage."));
    return UsageError;
}

// The match is exact: too many arguments fail just as too few do.
bool Commands::expectArguments(qsizetype count) const
{
    return m_options.arguments.size() == count;
}

// On false the reason has already been printed, so callers only need to return a failure code.
bool Commands::openStore()
{
    // The option wins over the environment variable even when its value is empty; an empty folder
    // then selects the default store below.
    QString folder = m_options.dataDir.value_or(qEnvironmentVariable("ORVANTO_DATA_DIR"));
    try {
        if (folder.isEmpty()) {
            m_store = ObjectBoxStore::create();
        } else {
            // A value here is the reason for failure; an empty optional means the folder can be
            // used.
            if (const std::optional<QString> reason = lmdb::createDataFolder(folder)) {
                Output::error(QStringLiteral("Cannot create the data folder %1: %2.")
                                      .arg(QDir::toNativeSeparators(folder), *reason));
                return false;
            }
            m_store = ObjectBoxStore::openStore(folder);
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot open the data folder: %1")
                              .arg(QString::fromUtf8(error.what())));
        return false;
    }
    // A read-only folder is no failure: the note is printed and true returned, so commands that
    // only read still work.
    if (m_store->isReadOnly())
        Output::error(QStringLiteral("Note: the data folder %1 can only be read; what would change "
                                     "it fails.")
                              .arg(QDir::toNativeSeparators(m_store->directory())));
    return true;
}

// Returns true if no failure was recorded. The list is not sorted by bloc, so errors reported by
// others since the last call count too.
QCoro::Task<bool> Commands::settle(BlocBase &bloc)
{
    // The count is checked before waiting, since an idle bloc might never emit the signal, and
    // again afterwards, since new work may have begun by the time the coroutine resumes.
    while (bloc.pendingWork() > 0)
        co_await qCoro(&bloc, &BlocBase::idle);
    if (m_failures.isEmpty())
        co_return true;
    for (const QString &failure : std::as_const(m_failures))
        Output::error(failure);
    // Cleared so that the next call does not print the same failures again.
    m_failures.clear();
    co_return false;
}

// The coroutine uses members after it suspends, so this object must outlive the returned task.
QCoro::Task<int> Commands::run()
{
    const QString &command = m_options.command;
    using Handler = QCoro::Task<int> (Commands::*)();
    // A new command needs an entry here and, where it takes restricted options, a place in the
    // checks below. "edit" shares its handler with "send".
    static const QList<QPair<QString, Handler>> table = {
            {QStringLiteral("sessions"), &Commands::sessions},
            {QStringLiteral("new"), &Commands::newSession},
            {QStringLiteral("rename"), &Commands::rename},
            {QStringLiteral("delete"), &Commands::remove},
            {QStringLiteral("show"), &Commands::show},
            {QStringLiteral("search"), &Commands::search},
            {QStringLiteral("export"), &Commands::exportSession},
            {QStringLiteral("send"), &Commands::send},
            {QStringLiteral("edit"), &Commands::send},
            {QStringLiteral("usage"), &Commands::usage},
            {QStringLiteral("keys"), &Commands::keys},
            {QStringLiteral("endpoints"), &Commands::endpoints},
            {QStringLiteral("budget"), &Commands::budget},
            {QStringLiteral("prices"), &Commands::prices},
            {QStringLiteral("assistants"), &Commands::assistants},
    };
    const auto found = std::find_if(table.cbegin(), table.cend(),
                                    [&](const auto &entry) { return entry.first == command; });
    if (found == table.cend())
        co_return usageError(QStringLiteral("Unknown command \"%1\".").arg(command));
    // These checks all come before the store is opened, so a misused option ends the run without
    // creating or touching a data folder.
    const bool usesJson = command == u"sessions" || command == u"show" || command == u"usage"
            || command == u"keys" || command == u"endpoints" || command == u"search"
            || command == u"budget" || command == u"prices" || command == u"assistants";
    if (m_options.json && !usesJson)
        co_return usageError(QStringLiteral("The command %1 has no --json output.").arg(command));
    const bool named = m_options.provider || m_options.model || m_options.from || m_options.to;
    if (named && command != u"new" && command != u"usage" && command != u"assistants")
        co_return usageError(QStringLiteral("The command %1 takes no such option.").arg(command));
    const bool chatSettings = m_options.system || m_options.temperature || m_options.topP
            || m_options.maxTokens || m_options.reasoningEffort;
    if (chatSettings && command != u"new" && command != u"assistants")
        co_return usageError(QStringLiteral("Only new and assistants add take --system, "
                                            "--temperature, --top-p, --max-tokens and "
                                            "--reasoning-effort."));
    if (m_options.assistant && command != u"new")
        co_return usageError(QStringLiteral("Only new takes --assistant."));
    if (m_options.allBranches && command != u"show")
        co_return usageError(QStringLiteral("Only show takes --all-branches."));
    if (m_options.block && command != u"budget")
        co_return usageError(QStringLiteral("Only budget set takes --block."));
    if (m_options.keyFromStdin && command != u"endpoints")
        co_return usageError(QStringLiteral("Only endpoints add takes --key-from-stdin."));
    // "edit" is refused here although it runs the same handler as "send".
    if (!m_options.attach.isEmpty() && command != u"send")
        co_return usageError(QStringLiteral("Only send takes --attach."));
    if (m_options.withAttachments && command != u"export")
        co_return usageError(QStringLiteral("Only export takes --with-attachments."));
    if ((m_options.format || m_options.output) && command != u"export" && command != u"usage")
        co_return usageError(QStringLiteral("The command %1 takes no such option.").arg(command));
    if (command == u"keys") {
        // The key store alone: no data folder needed.
        m_keys = std::make_unique<SecureStorageService>();
        co_return co_await keys();
    }
    if (!openStore())
        co_return Failure;
    m_keys = std::make_unique<SecureStorageService>();
    co_return co_await (this->*(found->second))();
}

// Returns an empty string on success, otherwise the problem to show. Settings not given on the
// command line keep the values passed in.
QString Commands::readModelSettings(ChatRequestOptions &options) const
{
    // Values are gathered in a copy, so a bad later option, such as the effort after a good
    // temperature, leaves the caller's settings untouched.
    ChatRequestOptions read = options;
    // The C locale makes "0.7" parse the same way whatever the user's regional settings are.
    const auto number = [](const QString &text) -> std::optional<double> {
        bool ok = false;
        const double value = QLocale::c().toDouble(text.trimmed(), &ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    };
    if (m_options.temperature) {
        const std::optional<double> value = number(*m_options.temperature);
        // Text that is no number, such as "warm", is checked as -1.0, so this relies on the check
        // refusing that value; the same holds for top-p below.
        const QString problem = temperatureProblem(value.value_or(-1.0));
        if (!problem.isEmpty())
            return problem;
        read.temperature = value;
    }
    if (m_options.topP) {
        const std::optional<double> value = number(*m_options.topP);
        const QString problem = topPProblem(value.value_or(-1.0));
        if (!problem.isEmpty())
            return problem;
        read.topP = value;
    }
    if (m_options.maxTokens) {
        bool ok = false;
        const qint64 value = m_options.maxTokens->trimmed().toLongLong(&ok);
        // Text that is no integer, overflows 64 bits or exceeds the cap gets the message for 0.
        // For example, "2000000000" parses but is stopped here.
        if (!ok || value > 1'000'000'000)
            return maxOutputTokensProblem(0);
        if (const QString problem = maxOutputTokensProblem(value); !problem.isEmpty())
            return problem;
        read.maxOutputTokens = value;
    }
    if (m_options.reasoningEffort) {
        // Case and outer spaces do not matter: " High " is checked and stored as "high".
        const QString effort = m_options.reasoningEffort->trimmed().toLower();
        if (const QString problem = reasoningEffortProblem(effort); !problem.isEmpty())
            return problem;
        read.reasoningEffort = effort;
    }
    options = read;
    return {};
}

void Commands::warnUnsentSettings(const QString &provider, const QString &model,
                                  const ChatRequestOptions &options) const
{
    // Kept either way; said now, so nobody waits for an effect that cannot come.
    const ModelParameterSupport support = modelParameterSupport(provider, model);
    // A setting present in the input but absent from this filtered result is one the model will
    // not get.
    const ChatRequestOptions sent = applicableOptions(options, support);
    QStringList dropped;
    if (options.temperature && !sent.temperature)
        dropped.append(QStringLiteral("--temperature"));
    if (options.topP && !sent.topP)
        dropped.append(QStringLiteral("--top-p"));
    if (options.maxOutputTokens && !sent.maxOutputTokens)
        dropped.append(QStringLiteral("--max-tokens"));
    // Effort is plain text rather than an optional, so empty means unset.
    if (!options.reasoningEffort.isEmpty() && sent.reasoningEffort.isEmpty())
        dropped.append(QStringLiteral("--reasoning-effort %1").arg(options.reasoningEffort));
    if (!dropped.isEmpty())
        Output::error(QStringLiteral("%1 does not take %2; it is kept but not sent.")
                              .arg(model, dropped.join(QStringLiteral(", "))));
}

} // namespace orvanto::cli
