#include "infrastructure/storage/user_prices.h"

#include "infrastructure/storage/objectbox_store.h"

#include <cmath>
#include <stdexcept>

namespace orvanto {

namespace {

bool isPrice(double value)
{
    return std::isfinite(value) && value >= 0.0;
}

} // namespace

PriceBook UserPrices::priceBook() const
{
    QList<ModelPriceRow> rows;
    for (const ModelPriceEntity &entity : m_store.box<ModelPriceEntity>().getAll())
        rows.append({entity.providerId,
                     entity.modelId,
                     {entity.inputPrice, entity.outputPrice, entity.cachedInputPrice,
                      entity.cacheWritePrice},
                     std::nullopt,
                     {}});
    return PriceBook(std::move(rows));
}

void UserPrices::set(const QString &providerId, const QString &modelId, PerMillionPrice price)
{
    const QString model = modelId.trimmed();
    if (providerId.isEmpty() || model.isEmpty())
        throw std::invalid_argument("A model price needs a provider and a model id.");
    if (!isPrice(price.input) || !isPrice(price.output)
        || (price.cachedInput && !isPrice(*price.cachedInput))
        || (price.cacheWrite && !isPrice(*price.cacheWrite)))
        throw std::invalid_argument(
                "A price is a number of dollars per million tokens, 0 or more.");
    Box<ModelPriceEntity> &box = m_store.box<ModelPriceEntity>();
    ModelPriceEntity entity{
            0, providerId, model, price.input, price.output, price.cachedInput, price.cacheWrite};
    for (const ModelPriceEntity &stored : box.getAll()) {
        if (stored.providerId == providerId && stored.modelId == model) {
            entity.id = stored.id;
            break;
        }
    }
    box.put(entity);
}

bool UserPrices::remove(const QString &providerId, const QString &modelId)
{
    Box<ModelPriceEntity> &box = m_store.box<ModelPriceEntity>();
    bool removed = false;
    for (const ModelPriceEntity &stored : box.getAll()) {
        if (stored.providerId == providerId && stored.modelId == modelId.trimmed())
            removed = box.remove(stored.id) || removed;
    }
    return removed;
}

} // namespace orvanto
