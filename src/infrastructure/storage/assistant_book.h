#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvanto {

class ObjectBoxStore;

// The limits of an assistant, so one typed in, given on the command line or read from a file
// stays something the screens can show and a request can carry.
namespace assistantlimits {
inline constexpr qsizetype nameLength = 80;
inline constexpr qsizetype idLength = 200; // a provider id or a model id
inline constexpr qsizetype systemPromptLength = 100'000;
// A file to import: larger ones are refused before they are read.
inline constexpr qint64 fileBytes = 4 * 1024 * 1024;
inline constexpr qsizetype fileAssistants = 1000;
} // namespace assistantlimits

// Why an assistant cannot be stored as it is ("" when it can): a name that is empty, too long or
// holds control characters, no provider or model, a system prompt past its limit, a setting no
// service takes. The name's uniqueness is the store's to check.
[[nodiscard]] QString assistantProblem(const AssistantEntity &assistant);

// The file form of assistants, to move them between computers:
//
//   {"format": "orvanto-assistants", "version": 1,
//    "assistants": [{"name": "Editor", "provider": "openai", "model": "gpt-4o",
//                    "systemPrompt": "…", "temperature": 0.3, "topP": null,
//                    "maxOutputTokens": 2000, "reasoningEffort": "high"}]}
//
// Settings that are unset are null (or left out); "systemPrompt" and "reasoningEffort" may be ""
// or left out. When they were last used stays on this computer.
[[nodiscard]] QByteArray assistantsToJson(const QList<AssistantEntity> &assistants);

// Reads that form; a file that is not exactly it (another format, a newer version, a field of the
// wrong type, an assistant assistantProblem refuses, more than the limits allow) gives an error
// naming the first fault and no assistants.
struct AssistantFile
{
    QList<AssistantEntity> assistants;
    QString error;
};
[[nodiscard]] AssistantFile assistantsFromJson(const QByteArray &json);

// The assistants kept in the store. Each call reads or writes at once; read and write failures
// are StoreError.
class AssistantBook
{
public:
    explicit AssistantBook(ObjectBoxStore &store) : m_store(store) { }

    // Every assistant, the most recently used first, then the never used ones by name.
    [[nodiscard]] QList<AssistantEntity> list() const;
    // The one with that name, ignoring case and surrounding blanks.
    [[nodiscard]] std::optional<AssistantEntity> find(const QString &name) const;

    // Adds an assistant (id 0) or replaces the stored one, its name trimmed: "" when stored, else
    // why not (assistantProblem's answer, or that another assistant has the name), and then
    // nothing changed.
    [[nodiscard]] QString save(AssistantEntity &assistant);
    bool remove(std::uint64_t id);
    // A chat was started from it now: it comes first in the list.
    void markUsed(std::uint64_t id);

    // Adds the assistants of a file, all of them or (on any error) none. A name that is taken
    // here, or twice in the file, gets " (2)", " (3)" ... added. `providerKnown` says whether a
    // provider id is one this computer has (a built-in service or an endpoint); an assistant for
    // another is kept all the same, and said so in the notes.
    struct Import
    {
        QString error; // "" when imported, else a sentence ending "Nothing was imported."
        QList<AssistantEntity> added;
        QStringList notes; // one sentence per renamed assistant or unknown provider
    };
    [[nodiscard]] Import importJson(const QByteArray &json,
                                    const std::function<bool(const QString &)> &providerKnown);

private:
    ObjectBoxStore &m_store;
};

} // namespace orvanto
