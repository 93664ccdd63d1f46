#include "cli_options.h"

namespace orvanto::cli {

ParseResult parseArguments(const QStringList &arguments)
{
    ParseResult result;
    Options &options = result.options;
    bool onlyWords = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (onlyWords || !word.startsWith(u'-') || word == u"-") {
            if (options.command.isEmpty())
                options.command = word;
            else
                options.arguments.append(word);
            continue;
        }
        if (word == u"--") {
            onlyWords = true;
            continue;
        }
        const qsizetype eq = word.indexOf(u'=');
        const QString name = eq < 0 ? word : word.left(eq);
        std::optional<QString> inlineValue;
        if (eq >= 0)
            inlineValue = word.mid(eq + 1);
        const auto takeValue = [&]() -> std::optional<QString> {
            std::optional<QString> value = inlineValue;
            if (!value && i + 1 < arguments.size())
                value = arguments.at(++i);
            // An empty value ("--data-dir=") would otherwise quietly mean the default.
            if (value && !value->isEmpty())
                return value;
            result.error = QStringLiteral("The option %1 needs a value.").arg(name);
            return std::nullopt;
        };
        // For a text where empty means something ("--system=" for no system prompt).
        const auto takeText = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments.at(++i);
            result.error = QStringLiteral("The option %1 needs a value.").arg(name);
            return std::nullopt;
        };
        const auto flag = [&](bool &target) {
            if (inlineValue)
                result.error = QStringLiteral("The option %1 takes no value.").arg(name);
            target = true;
        };
        if (name == u"--help" || name == u"-h")
            flag(options.help);
        else if (name == u"--version")
            flag(options.version);
        else if (name == u"--json")
            flag(options.json);
        else if (name == u"--verbose")
            flag(options.verbose);
        else if (name == u"--key-from-stdin")
            flag(options.keyFromStdin);
        else if (name == u"--all-branches")
            flag(options.allBranches);
        else if (name == u"--data-dir")
            options.dataDir = takeValue();
        else if (name == u"--provider")
            options.provider = takeValue();
        else if (name == u"--model")
            options.model = takeValue();
        else if (name == u"--from")
            options.from = takeValue();
        else if (name == u"--to")
            options.to = takeValue();
        else if (name == u"--format")
            options.format = takeValue();
        else if (name == u"--output" || name == u"-o")
            options.output = takeValue();
        else if (name == u"--block")
            options.block = takeValue();
        else if (name == u"--system")
            options.system = takeText();
        else if (name == u"--temperature")
            options.temperature = takeValue();
        else if (name == u"--top-p")
            options.topP = takeValue();
        else if (name == u"--max-tokens")
            options.maxTokens = takeValue();
        else if (name == u"--reasoning-effort")
            options.reasoningEffort = takeValue();
        else if (name == u"--attach") {
            if (const std::optional<QString> file = takeValue())
                options.attach.append(*file);
        } else if (name == u"--with-attachments")
            flag(options.withAttachments);
        else if (name == u"--assistant")
            options.assistant = takeValue();
        else
            result.error = QStringLiteral("Unknown option %1.").arg(name);
        if (!result.error.isEmpty())
            return result;
    }
    return result;
}

QString helpText()
{
    return QStringLiteral(
            "Usage: orvanto-cli [options] <command> [arguments]\n"
            "\n"
            "Chat sessions, answers and usage from the terminal, on the same data as Orvanto.\n"
            "\n"
            "Commands:\n"
            "  sessions [--json]                      list the chat sessions\n"
            "  new --provider P --model M             start a session (P: openai, gemini,\n"
            "                                         anthropic or an endpoint's id such as\n"
            "                                         custom-1)\n"
            "  new --assistant NAME                   start one with an assistant's provider,\n"
            "                                         model, instructions and settings; the\n"
            "                                         options below override them\n"
            "      [--system TEXT] [--temperature T] [--top-p P] [--max-tokens N]\n"
            "      [--reasoning-effort minimal|low|medium|high]\n"
            "                                         with its instructions (else the default\n"
            "                                         system prompt of the settings; \"\" for\n"
            "                                         none) and model settings; a setting the\n"
            "                                         model does not take is kept, not sent\n"
            "  rename ID TITLE                        give a session a new title\n"
            "  delete ID                              delete a session and its messages (what\n"
            "                                         they cost stays in the usage)\n"
            "  show ID [--json] [--all-branches]      the messages of a session's current branch\n"
            "                                         with their billed or estimated cost, each\n"
            "                                         with the message it follows (parentId) and\n"
            "                                         its number of alternatives; or every branch\n"
            "  export ID [--format md|json|json-branches] [-o FILE]\n"
            "                                         a session's current branch as Markdown (the\n"
            "                                         default) or JSON with every stored field, "
            "or\n"
            "                                         all its branches as JSON, to standard\n"
            "                                         output or FILE; Markdown to a FILE puts the\n"
            "                                         chat's files in \"FILE files\" beside it\n"
            "      [--with-attachments]               JSON: the files' bytes too (base64)\n"
            "  search TEXT [--json]                   find text in chat titles and messages (case\n"
            "                                         and accents do not count)\n"
            "  send ID TEXT [--attach FILE]...        ask in a session, with files (images, PDFs,\n"
            "                                         text; repeat --attach); the answer streams "
            "to\n"
            "                                         standard output (Ctrl+C, SIGTERM or SIGHUP\n"
            "                                         stops it and keeps what arrived; exit 1)\n"
            "  edit ID MESSAGE_ID TEXT                send an edited question as a new branch\n"
            "                                         from where that question is (the old one\n"
            "                                         and what followed it stay); the answer\n"
            "                                         streams as for send\n"
            "  usage [--from yyyy-MM-dd] [--to yyyy-MM-dd] [--provider P] [--json]\n"
            "                                         cost by provider, model and day (billed\n"
            "                                         where the service reported it, else\n"
            "                                         estimated, marked ≈; unpriced messages\n"
            "                                         counted apart)\n"
            "  usage --format csv [-o FILE] [--from ...] [--to ...] [--provider P]\n"
            "                                         the detailed log, one row per message\n"
            "  budget [--json]                        this month's spend, the limit, the\n"
            "                                         blocking switch and the status (ok, near,\n"
            "                                         over, blocked)\n"
            "  budget set LIMIT [--block on|off]      set the monthly limit in dollars (0: none);\n"
            "                                         with blocking on, send refuses a message\n"
            "                                         that would pass it\n"
            "  prices [list] [--json]                 the price list with its sources and date,\n"
            "                                         and your own prices\n"
            "  prices set P MODEL IN OUT [CACHED [WRITE]]\n"
            "                                         your price of a model, dollars per million\n"
            "                                         tokens\n"
            "  prices remove P MODEL                  remove your price of a model\n"
            "  keys list                              providers that have an API key\n"
            "  keys set P                             store the API key read from standard input\n"
            "  keys remove P                          remove the API key of a provider\n"
            "  endpoints list [--json]                your OpenAI-compatible servers\n"
            "  endpoints add NAME URL [--key-from-stdin]\n"
            "                                         add one (its key read from standard input);\n"
            "                                         prints its provider id for new --provider\n"
            "  endpoints remove ID                    remove one and its key; its sessions stay\n"
            "  assistants list [--json]               your assistants, the last used first\n"
            "  assistants add NAME --provider P --model M [--system TEXT] [--temperature T]\n"
            "      [--top-p P] [--max-tokens N] [--reasoning-effort E]\n"
            "                                         add one (names are unique whatever their\n"
            "                                         case)\n"
            "  assistants remove NAME                 remove one; chats started with it stay\n"
            "  assistants export [FILE]               all of them as JSON, to FILE or standard\n"
            "                                         output\n"
            "  assistants import FILE                 add those of a JSON file (all or none; a\n"
            "                                         taken name gets a number)\n"
            "\n"
            "Options:\n"
            "  --data-dir DIR   use the data folder DIR (also ORVANTO_DATA_DIR) instead of\n"
            "                   orvanto_data in your Documents folder\n"
            "  --json           machine-readable output (sessions, show, search, usage, budget,\n"
            "                   prices, endpoints, assistants)\n"
            "  --verbose        show diagnostic lines on standard error\n"
            "  --help, -h       show this help\n"
            "  --version        show the version\n"
            "\n"
            "Exit codes: 0 done, 1 failed (also when standard output could not be written),\n"
            "2 the command line is wrong.\n");
}

} // namespace orvanto::cli
