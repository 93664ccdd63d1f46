#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvanto::cli {

enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// The command line, split into the options every command accepts and the command's own words.
struct Options
{
    bool help = false;
    bool version = false;
    bool json = false;
    bool verbose = false;
    std::optional<QString> dataDir;
    QString command;
    QStringList arguments; // positional words after the command
    // Named options of the command: --provider, --model, --from, --to, --format, --output/-o.
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> from;
    std::optional<QString> to;
    bool keyFromStdin = false; // endpoints add: read the endpoint's key from standard input
    bool allBranches = false;  // show: every branch of the chat, not only the one on screen
    std::optional<QString> format;
    std::optional<QString> output;
    std::optional<QString> block; // budget set: "on" or "off"
    // new: the chat's system prompt ("" for none) and model settings, as typed.
    std::optional<QString> system;
    std::optional<QString> temperature;
    std::optional<QString> topP;
    std::optional<QString> maxTokens;
    std::optional<QString> reasoningEffort;
    // send: files to attach, in order (--attach, repeatable).
    QStringList attach;
    // export: the files' bytes too (--with-attachments).
    bool withAttachments = false;
    // new: the assistant whose settings the chat starts with; the options above override them.
    std::optional<QString> assistant;
};

struct ParseResult
{
    Options options;
    QString error; // empty when the command line is usable
};

[[nodiscard]] ParseResult parseArguments(const QStringList &arguments);
[[nodiscard]] QString helpText();

} // namespace orvanto::cli
