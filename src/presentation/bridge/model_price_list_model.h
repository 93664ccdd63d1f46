#pragma once

#include "core/utils/model_prices.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// The prices the user set, one row per provider and model, as the "Model prices" card lists them.
class ModelPriceListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ModelPriceController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ProviderRole = Qt::UserRole + 1,
        ModelRole,
        InputPriceRole,       // dollars per million input tokens
        OutputPriceRole,      // dollars per million output tokens
        CachedInputPriceRole, // dollars per million cached input tokens; -1 when none is set
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Shows these rows, sorted by provider and model. Unchanged rows stay as they are.
    void setRows(QList<ModelPriceRow> rows);
    [[nodiscard]] const QList<ModelPriceRow> &rows() const { return m_rows; }

Q_SIGNALS:
    void countChanged();

private:
    QList<ModelPriceRow> m_rows;
};

} // namespace orvanto
