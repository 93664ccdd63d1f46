#pragma once

#include "core/utils/model_prices.h"

#include <QString>

namespace orvanto {

class ObjectBoxStore;

// The model prices the user set, kept in the object store (one ModelPriceEntity per provider and
// model). Each call reads or writes the store at once; failures are StoreError.
class UserPrices
{
public:
    explicit UserPrices(ObjectBoxStore &store) : m_store(store) { }

    // The list prices with the user's prices over them.
    [[nodiscard]] PriceBook priceBook() const;

    // Sets or replaces the user's price of one model. Throws std::invalid_argument for an empty
    // model id or a price that is negative or not a finite number.
    void set(const QString &providerId, const QString &modelId, PerMillionPrice price);
    // Removes the user's price of one model; false when there was none.
    bool remove(const QString &providerId, const QString &modelId);

private:
    ObjectBoxStore &m_store;
};

} // namespace orvanto
