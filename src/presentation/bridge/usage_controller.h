#pragma once

#include "presentation/bridge/usage_log_model.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orvanto {

class ObjectBoxStore;
class UsageBloc;
class UsageState;

// The analytics page's view of UsageBloc. Created by the QML engine on first lookup, it makes the
// controller and hands it its first load without filters at once. Scalars change together on
// every state; the log is a model updated row by row.
class UsageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    // Empty when the last load did not fail.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The filters of the last successful load: a date or null, and the providers kept (none for
    // all providers).
    Q_PROPERTY(QVariant start READ start NOTIFY stateChanged)
    Q_PROPERTY(QVariant end READ end NOTIFY stateChanged)
    Q_PROPERTY(QStringList providers READ providers NOTIFY stateChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY stateChanged)
    Q_PROPERTY(double totalCost READ totalCost NOTIFY stateChanged)
    Q_PROPERTY(double totalTokens READ totalTokens NOTIFY stateChanged)
    // How totalCost is known: {billed, estimated, removed, unpriced, messages}; `unpriced`
    // counts the messages without a price, which are in no sum.
    Q_PROPERTY(QVariantMap totalSplit READ totalSplit NOTIFY stateChanged)
    // What totalCost paid for: {input, cachedInput, output, removed}.
    Q_PROPERTY(QVariantMap costParts READ costParts NOTIFY stateChanged)
    // Lists of {key, label, value, billed, estimated, removed, unpriced, messages} in the
    // controller's order; the days as {day, value} in date order, every day from the range's
    // first to its last (days without spend at 0). They hold one entry per provider, model or
    // day, never one per message.
    Q_PROPERTY(QVariantList costByProvider READ costByProvider NOTIFY stateChanged)
    Q_PROPERTY(QVariantList costByModel READ costByModel NOTIFY stateChanged)
    Q_PROPERTY(QVariantList dailyCost READ dailyCost NOTIFY stateChanged)
    Q_PROPERTY(orvanto::UsageLogModel *log READ log CONSTANT)
    // The custom endpoints as filter entries {label, value}, in the order they were added.
    Q_PROPERTY(QVariantList endpointFilters READ endpointFilters NOTIFY stateChanged)

public:
    // Without a store the controller stays empty and reports that nothing can be read.
    explicit UsageController(ObjectBoxStore *store, QObject *parent = nullptr);
    ~UsageController() override;

    static UsageController *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] QString error() const;
    [[nodiscard]] QVariant start() const;
    [[nodiscard]] QVariant end() const;
    [[nodiscard]] QStringList providers() const;
    [[nodiscard]] QVariantMap totalSplit() const;
    [[nodiscard]] QVariantMap costParts() const;
    [[nodiscard]] int itemCount() const;
    [[nodiscard]] double totalCost() const;
    [[nodiscard]] double totalTokens() const;
    [[nodiscard]] QVariantList costByProvider() const { return m_costByProvider; }
    [[nodiscard]] QVariantList costByModel() const { return m_costByModel; }
    [[nodiscard]] QVariantList dailyCost() const { return m_dailyCost; }
    [[nodiscard]] UsageLogModel *log() { return &m_log; }
    [[nodiscard]] QVariantList endpointFilters() const { return m_endpointFilters; }
    // What the user calls a provider: "OpenAI", "Gemini", an endpoint's name, else the id (a
    // removed endpoint's too).
    [[nodiscard]] Q_INVOKABLE QString providerName(const QString &provider) const;
    [[nodiscard]] UsageBloc *bloc() const { return m_bloc.get(); }

    // `start` and `end` are dates (their days are included whole) or null; `providers` is a list
    // of provider ids or one id, and an empty list (or "" or "all") means all providers.
    Q_INVOKABLE void load(const QVariant &start, const QVariant &end, const QVariant &providers);
    // Writes the detailed log of the last load to a CSV file; "" when it was written, else why
    // not.
    [[nodiscard]] Q_INVOKABLE QString exportCsv(const QUrl &file) const;
    // Where the export dialog starts and the name it suggests.
    [[nodiscard]] Q_INVOKABLE QUrl exportFolder() const;
    [[nodiscard]] Q_INVOKABLE QString exportFileName() const;
    // Loads everything again, without filters.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void stateChanged();

private:
    void applyState();
    [[nodiscard]] const UsageState &state() const;

    ObjectBoxStore *m_store = nullptr;
    std::unique_ptr<UsageBloc> m_bloc;
    UsageLogModel m_log;
    QHash<QString, QString> m_endpointNames;
    QVariantList m_endpointFilters;
    QVariantList m_costByProvider;
    QVariantList m_costByModel;
    QVariantList m_dailyCost;
};

} // namespace orvanto
