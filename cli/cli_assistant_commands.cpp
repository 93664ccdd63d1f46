// The assistants: named starting points for new chats, listed, added, removed, exported and
// imported.
#include "cli_commands.h"
#include "cli_output.h"
#include "cli_values.h"

#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/provider_names.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <exception>

namespace orvanto::cli {

namespace {

// Joins only the settings that are present, in a fixed order, so temperature 0.7 with a limit of
// 500 gives "temperature 0.7, max 500 tokens". The tests ask for presence and not for a value
// above zero, so a temperature of 0 is still listed. An empty effort counts as not set, and with
// nothing set the cell is "-".
QString settingsText(const AssistantEntity &a)
{
    QStringList parts;
    if (a.temperature)
        parts.append(QStringLiteral("temperature %1").arg(*a.temperature));
    if (a.topP)
        parts.append(QStringLiteral("top-p %1").arg(*a.topP));
    if (a.maxOutputTokens)
        parts.append(QStringLiteral("max %1 tokens").arg(*a.maxOutputTokens));
    if (!a.reasoningEffort.isEmpty())
        parts.append(QStringLiteral("effort %1").arg(a.reasoningEffort));
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

// The first line of the instructions, as short as a table cell.
QString promptPreview(const QString &prompt)
{
    QString line = prompt.section(u'\n', 0, 0).trimmed();
    if (line.isEmpty())
        return QStringLiteral("-");
    // The ellipsis means that text was left out, either because the line is too long or because
    // more lines follow. A line of 41 characters becomes 39 plus the ellipsis, 40 in all, while a
    // short "Be brief" with a second line becomes "Be brief…". The prompt is trimmed for this
    // test, so a line break at its very end does not count as more text.
    if (line.size() > 40 || prompt.trimmed().contains(u'\n'))
        line = line.left(39) + QStringLiteral("…");
    return line;
}

} // namespace

// Takes the first word as the action and checks the options shared by the actions before any
// branch runs; each branch then checks its own number of words. Wrong usage goes through
// usageError, while a refusal or a fault of the store or a file prints its reason and gives
// Failure. Every branch ends with its own co_return, so none runs into the next.
QCoro::Task<int> Commands::assistants()
{
    const QStringList &words = m_options.arguments;
    // Without any word the action is list, so the plain command also passes the --json test below.
    const QString action = words.value(0, QStringLiteral("list"));
    if (m_options.json && action != u"list")
        co_return usageError(QStringLiteral("Only assistants list has --json output."));
    // What counts is that an option was given, not what it holds: --system with an empty text is
    // refused outside add as well.
    const bool settings = m_options.provider || m_options.model || m_options.system
            || m_options.temperature || m_options.topP || m_options.maxTokens
            || m_options.reasoningEffort;
    if (settings && action != u"add")
        co_return usageError(QStringLiteral("Only assistants add takes --provider, --model and "
                                            "model settings."));
    if (m_options.from || m_options.to)
        co_return usageError(QStringLiteral("The command assistants takes no such option."));
    AssistantBook book(*m_store);
    // One handler serves every action, so an exception from reading or storing the assistants
    // becomes one message and Failure instead of leaving the coroutine.
    try {
        if (action == u"list") {
            if (words.size() > 1)
                co_return usageError(QStringLiteral("assistants list takes no arguments."));
            const QList<AssistantEntity> all = book.list();
            const ProviderNames names = ProviderNames::fromStore(*m_store);
            // Comes before the test for an empty list, so a reader of the JSON gets an empty array
            // and not the sentence meant for people.
            if (m_options.json) {
                QJsonArray list;
                for (const AssistantEntity &a : all)
                    list.append(QJsonObject{
                            {QStringLiteral("name"), a.name},
                            {QStringLiteral("provider"), a.provider},
                            {QStringLiteral("providerName"), names.nameOf(a.provider)},
                            {QStringLiteral("providerKnown"), isKnownProvider(a.provider)},
                            {QStringLiteral("model"), a.model},
                            {QStringLiteral("systemPrompt"), a.systemPrompt},
                            {QStringLiteral("temperature"), optionalNumber(a.temperature)},
                            {QStringLiteral("topP"), optionalNumber(a.topP)},
                            {QStringLiteral("maxOutputTokens"), optionalInteger(a.maxOutputTokens)},
                            {QStringLiteral("reasoningEffort"),
                             a.reasoningEffort.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                         : QJsonValue(a.reasoningEffort)},
                            {QStringLiteral("lastUsedAt"),
                             a.lastUsedAt.isValid() ? QJsonValue(a.lastUsedAt.toString(Qt::ISODate))
                                                    : QJsonValue(QJsonValue::Null)}});
                printJson(QJsonDocument(list));
                co_return Success;
            }
            if (all.isEmpty()) {
                Output::line(
                        QStringLiteral("No assistants yet. Add one with: orvanto-cli assistants "
                                       "add NAME --provider openai --model gpt-4o --system "
                                       "TEXT"));
                co_return Success;
            }
            // The widths start at the lengths of the headings, NAME 4, PROVIDER 8, MODEL 5 and
            // SETTINGS 8, and grow to the longest cell. A changed heading needs its number changed
            // here too. The system prompt is the last column and needs no width.
            qsizetype nameWidth = 4, providerWidth = 8, modelWidth = 5, settingsWidth = 8;
            for (const AssistantEntity &a : all) {
                nameWidth = std::max(nameWidth, a.name.size());
                // The 2 is room for the " ?" mark, kept whether or not a row carries it: a longest
                // name of 9 characters gives a column of 11, and a marked row still lines up.
                providerWidth = std::max(providerWidth, names.nameOf(a.provider).size() + 2);
                modelWidth = std::max(modelWidth, a.model.size());
                settingsWidth = std::max(settingsWidth, settingsText(a).size());
            }
            Output::line(QStringLiteral("%1  %2  %3  %4  %5")
                                 .arg(QStringLiteral("NAME").leftJustified(nameWidth),
                                      QStringLiteral("PROVIDER").leftJustified(providerWidth),
                                      QStringLiteral("MODEL").leftJustified(modelWidth),
                                      QStringLiteral("SETTINGS").leftJustified(settingsWidth),
                                      QStringLiteral("SYSTEM PROMPT")));
            // Remembers whether any row was marked, so the line explaining the mark is printed
            // only when there is a mark to explain.
            bool unknown = false;
            for (const AssistantEntity &a : all) {
                // A provider this computer does not have (an imported assistant) is marked.
                const bool known = isKnownProvider(a.provider);
                unknown = unknown || !known;
                // The cells go in through one arg call, which fills the places in a single pass.
                // With chained calls a "%1" inside a name or a prompt would be taken for a place
                // to fill.
                Output::line(QStringLiteral("%1  %2  %3  %4  %5")
                                     .arg(a.name.leftJustified(nameWidth),
                                          (names.nameOf(a.provider)
                                           + (known ? QString() : QStringLiteral(" ?")))
                                                  .leftJustified(providerWidth),
                                          a.model.leftJustified(modelWidth),
                                          settingsText(a).leftJustified(settingsWidth),
                                          promptPreview(a.systemPrompt)));
            }
            if (unknown)
                Output::line(QStringLiteral("? : a provider that is not set up here."));
            co_return Success;
        }
        if (action == u"add") {
            // The two words are the action and the name; a name with spaces typed without quotes
            // arrives as more words and is refused here.
            if (words.size() != 2)
                co_return usageError(QStringLiteral("assistants add needs one NAME (in quotes when "
                                                    "it has spaces), --provider and --model."));
            if (!m_options.provider || !m_options.model)
                co_return usageError(
                        QStringLiteral("assistants add needs --provider and --model."));
            if (!isKnownProvider(*m_options.provider))
                co_return usageError(unknownProviderError(*m_options.provider));
            // These options carry the settings from the command line: readModelSettings fills them
            // and returns a text when something is wrong. They are then copied into the assistant
            // field by field, so a new setting needs its own line below.
            ChatRequestOptions options;
            options.systemPrompt = m_options.system.value_or(QString());
            if (const QString problem = readModelSettings(options); !problem.isEmpty())
                co_return usageError(problem);
            AssistantEntity assistant;
            assistant.name = words.at(1);
            assistant.provider = *m_options.provider;
            assistant.model = *m_options.model;
            assistant.systemPrompt = options.systemPrompt;
            assistant.temperature = options.temperature;
            assistant.topP = options.topP;
            assistant.maxOutputTokens = options.maxOutputTokens;
            assistant.reasoningEffort = options.reasoningEffort;
            // An empty text means saved. Otherwise the text is the reason, reported as Failure and
            // not as wrong usage.
            if (const QString problem = book.save(assistant); !problem.isEmpty()) {
                Output::error(problem);
                co_return Failure;
            }
            // Comes after saving, so it speaks of an assistant that is stored, and it does not
            // change the result of the command.
            warnUnsentSettings(assistant.provider, assistant.model, options);
            Output::line(QStringLiteral("Added assistant \"%1\".").arg(assistant.name));
            co_return Success;
        }
        if (action == u"remove") {
            if (words.size() != 2)
                co_return usageError(QStringLiteral("assistants remove needs exactly one NAME."));
            // Looked up first because the book removes by id while the user types a name. It also
            // lets an unknown name end with its own message before anything is removed.
            const std::optional<AssistantEntity> found = book.find(words.at(1));
            if (!found) {
                Output::error(QStringLiteral("No assistant named \"%1\".").arg(words.at(1)));
                co_return Failure;
            }
            book.remove(found->id);
            Output::line(QStringLiteral("Removed assistant \"%1\"; chats started with it stay as "
                                        "they are.")
                                 .arg(found->name));
            co_return Success;
        }
        if (action == u"export") {
            if (words.size() > 2)
                co_return usageError(QStringLiteral("assistants export takes at most one FILE."));
            const QList<AssistantEntity> all = book.list();
            const QByteArray json = assistantsToJson(all);
            if (words.size() == 1) {
                // No confirmation is printed in this case, as the output is the document itself
                // and a further line would spoil it for a program reading it.
                Output::data(QString::fromUtf8(json));
                co_return Success;
            }
            QSaveFile file(words.at(1));
            // QSaveFile writes beside the target and replaces it only at commit, so an existing
            // file stays as it was when any of the three steps fails. The order matters: commit is
            // reached only after the whole text was taken, and a short write counts as a failure.
            if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()
                || !file.commit()) {
                Output::error(QStringLiteral("Cannot write %1: %2.")
                                      .arg(words.at(1), file.errorString()));
                co_return Failure;
            }
            Output::line(QStringLiteral("Exported %1 to %2.")
                                 .arg(all.size() == 1
                                              ? QStringLiteral("1 assistant")
                                              : QStringLiteral("%1 assistants").arg(all.size()),
                                      words.at(1)));
            co_return Success;
        }
        if (action == u"import") {
            if (words.size() != 2)
                co_return usageError(QStringLiteral("assistants import needs exactly one FILE."));
            QFile file(words.at(1));
            // The file is opened before the book is asked for anything, which is why the message
            // can say that nothing was imported.
            if (!file.open(QIODevice::ReadOnly)) {
                Output::error(QStringLiteral("Cannot read %1: %2; nothing was imported.")
                                      .arg(words.at(1), file.errorString()));
                co_return Failure;
            }
            // Read one byte past the limit, so a larger file is refused without reading it all.
            const QByteArray json = file.read(assistantlimits::fileBytes + 1);
            // The check for known providers is handed in as a function, since it belongs to the
            // commands and not to the book. A text in error means the import failed.
            const AssistantBook::Import imported = book.importJson(
                    json, [this](const QString &id) { return isKnownProvider(id); });
            if (!imported.error.isEmpty()) {
                Output::error(imported.error);
                co_return Failure;
            }
            Output::line(QStringLiteral("Imported %1.")
                                 .arg(imported.added.size() == 1
                                              ? QStringLiteral("1 assistant")
                                              : QStringLiteral("%1 assistants")
                                                        .arg(imported.added.size())));
            // The notes follow the count on the normal output and leave the result at Success.
            for (const QString &note : imported.notes)
                Output::line(note);
            co_return Success;
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot read or store the assistants: %1")
                              .arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    // Reached only by an action that matched none of the branches above.
    co_return usageError(QStringLiteral("assistants takes list, add, remove, export or import."));
}

} // namespace orvanto::cli
