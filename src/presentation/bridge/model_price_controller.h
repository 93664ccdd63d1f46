#pragma once

#include "presentation/bridge/model_price_list_model.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orvanto {

class ObjectBoxStore;

// Model prices as QML sees them: what a provider's model costs and where that price comes from
// (for the chat screen's and the new-chat dialog's notes), and the user's own prices, which the
// "Model prices" card lists, sets and removes. Prices are dollars per million tokens on screen.
class ModelPriceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(orvanto::ModelPriceListModel *userPrices READ userPrices CONSTANT)
    // Changes whenever a user price changes, so bindings that ask for a price ask again.
    Q_PROPERTY(int revision READ revision NOTIFY pricesChanged)
    Q_PROPERTY(QStringList providerIds READ providerIds NOTIFY pricesChanged)
    // The same providers as {id, name} for the card's choice: a built-in service's id in capitals,
    // an endpoint's display name.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY pricesChanged)

public:
    explicit ModelPriceController(ObjectBoxStore &store, QObject *parent = nullptr);

    static ModelPriceController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] ModelPriceListModel *userPrices() { return &m_userPrices; }
    [[nodiscard]] int revision() const { return m_revision; }
    // The built-in services, every custom endpoint, then every other provider a session or a
    // user price names (such as a removed endpoint).
    [[nodiscard]] QStringList providerIds() const;
    [[nodiscard]] QVariantList providers() const;
    // What the user sees for a provider; the id itself for one that is no longer configured.
    [[nodiscard]] Q_INVOKABLE QString providerName(const QString &providerId) const;
    // Reads the providers again, after endpoints were added, renamed or removed.
    Q_INVOKABLE void refresh();

    // "" when the model has a price; else a short note saying how its costs are counted.
    [[nodiscard]] Q_INVOKABLE QString priceNote(const QString &providerId,
                                                const QString &modelId) const;
    // The price that applies: {input, output, cachedInput (per million), source: "user", "list",
    // "default" or "unknown", matched: the model id of the row}.
    [[nodiscard]] Q_INVOKABLE QVariantMap priceOf(const QString &providerId,
                                                  const QString &modelId) const;
    // True when the model is known to cost nothing (an endpoint nobody priced, a price of 0): a
    // budget that blocks sends leaves its chats open.
    [[nodiscard]] Q_INVOKABLE bool isFree(const QString &providerId, const QString &modelId) const;
    // Sets the user's price of a model from the card's texts (an empty cached-input text: cached
    // input costs as much as input). Returns "" when stored, else what is wrong, for the card to
    // show; nothing is stored then.
    Q_INVOKABLE QString setPrice(const QString &providerId, const QString &modelId,
                                 const QString &inputText, const QString &outputText,
                                 const QString &cachedInputText = QString(),
                                 const QString &cacheWriteText = QString());
    Q_INVOKABLE bool removePrice(const QString &providerId, const QString &modelId);
    // "$2.50": a price per million tokens with at least two decimals.
    [[nodiscard]] Q_INVOKABLE static QString formatPrice(double perMillion);

Q_SIGNALS:
    void pricesChanged();

private:
    void reload();

    ObjectBoxStore &m_store;
    PriceBook m_book;
    ModelPriceListModel m_userPrices;
    QStringList m_providerIds;
    QHash<QString, QString> m_providerNames;
    int m_revision = 0;
};

} // namespace orvanto
