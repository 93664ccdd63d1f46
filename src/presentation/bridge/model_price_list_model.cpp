#include "presentation/bridge/model_price_list_model.h"

#include <algorithm>
#include <tuple>

namespace orvanto {

int ModelPriceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ModelPriceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ModelPriceRow &row = m_rows.at(index.row());
    switch (role) {
    case ProviderRole:
        return row.providerId;
    case Qt::DisplayRole:
    case ModelRole:
        return row.modelId;
    case InputPriceRole:
        return row.price.input;
    case OutputPriceRole:
        return row.price.output;
    case CachedInputPriceRole:
        return row.price.cachedInput.value_or(-1.0);
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelPriceListModel::roleNames() const
{
    return {{ProviderRole, "providerId"},
            {ModelRole, "modelId"},
            {InputPriceRole, "inputPrice"},
            {OutputPriceRole, "outputPrice"},
            {CachedInputPriceRole, "cachedInputPrice"}};
}

void ModelPriceListModel::setRows(QList<ModelPriceRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const ModelPriceRow &a, const ModelPriceRow &b) {
        return std::tie(a.providerId, a.modelId) < std::tie(b.providerId, b.modelId);
    });
    if (rows == m_rows)
        return;
    // A handful of rows that change one at a time, by the user's hand: a reset is cheap here.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace orvanto
