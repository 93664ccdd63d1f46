#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orvanto {

class ObjectBoxStore;

// The assistants as QML sees them: the list the settings page manages and the new-chat dialog
// offers (the last used first), and the intents on it. Each call reads or writes the store at
// once; what fails comes back as a sentence for the screen to show.
class AssistantController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // {id, name, provider, model, systemPrompt, parameters (ChatParameters::toMap's form),
    // providerKnown (a built-in service or an endpoint of this computer), used (a chat started
    // from it)}, the last used first; changes only when the list does.
    Q_PROPERTY(QVariantList assistants READ assistants NOTIFY assistantsChanged)
    Q_PROPERTY(int count READ count NOTIFY assistantsChanged)

public:
    explicit AssistantController(ObjectBoxStore &store, QObject *parent = nullptr);

    static AssistantController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] QVariantList assistants() const { return m_assistants; }
    [[nodiscard]] int count() const { return static_cast<int>(m_assistants.size()); }

    // Adds an assistant (id < 0) or replaces one; `parameters` as ChatParameters::fromMap reads
    // them. "" when stored, else why not, and nothing changed.
    Q_INVOKABLE QString save(double id, const QString &name, const QString &provider,
                             const QString &model, const QString &systemPrompt,
                             const QVariantMap &parameters);
    Q_INVOKABLE bool remove(double id);
    // A chat was started from it: it moves to the top of the list.
    Q_INVOKABLE void markUsed(double id);
    // Reads the list again (the command line may have changed it while the window was open).
    Q_INVOKABLE void refresh();

    // Writes every assistant to a local JSON file: "" when done, else why not.
    Q_INVOKABLE QString exportTo(const QUrl &file);
    // Adds the assistants of a JSON file, all or none: {error: "" or why nothing was added,
    // count: how many were added, notes: [renamed ones and unknown providers]}.
    Q_INVOKABLE QVariantMap importFrom(const QUrl &file);
    // What that model takes, and why settings cannot be stored ("" when they can), for the form.
    [[nodiscard]] Q_INVOKABLE QVariantMap parameterSupport(const QString &provider,
                                                           const QString &model) const;
    [[nodiscard]] Q_INVOKABLE QString parametersProblem(const QVariantMap &parameters) const;
    // Where the file dialogs start: the documents folder.
    [[nodiscard]] Q_INVOKABLE QUrl fileFolder() const;

Q_SIGNALS:
    void assistantsChanged();

private:
    // The built-in services and the endpoints of this computer. Throws StoreError.
    [[nodiscard]] QStringList knownProviders() const;
    void reload();

    ObjectBoxStore &m_store;
    QVariantList m_assistants;
};

} // namespace orvanto
