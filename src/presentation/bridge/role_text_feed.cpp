#include "presentation/bridge/role_text_feed.h"

namespace orvanto {

RoleTextFeed::RoleTextFeed(QObject *parent) : QObject(parent) { }

void RoleTextFeed::setModel(QAbstractItemModel *model)
{
    if (model == m_model)
        return;
    disconnect(m_connection);
    m_model = model;
    m_role = -1;
    if (model)
        m_connection = connect(model, &QAbstractItemModel::dataChanged, this,
                               &RoleTextFeed::onDataChanged);
    Q_EMIT changed();
}

void RoleTextFeed::setRow(int row)
{
    if (row == m_row)
        return;
    m_row = row;
    Q_EMIT changed();
}

void RoleTextFeed::setRole(const QString &role)
{
    if (role == m_roleName)
        return;
    m_roleName = role;
    m_role = -1;
    Q_EMIT changed();
}

void RoleTextFeed::setTarget(QObject *target)
{
    if (target == m_target)
        return;
    m_target = target;
    Q_EMIT changed();
}

void RoleTextFeed::setTargetProperty(const QString &property)
{
    if (property == m_targetProperty)
        return;
    m_targetProperty = property;
    Q_EMIT changed();
}

int RoleTextFeed::roleId()
{
    if (m_role < 0 && m_model)
        m_role = m_model->roleNames().key(m_roleName.toUtf8(), -1);
    return m_role;
}

std::optional<QString> RoleTextFeed::read()
{
    const int role = roleId();
    if (role < 0 || m_row < 0 || m_row >= m_model->rowCount())
        return std::nullopt;
    return m_model->data(m_model->index(m_row, 0), role).toString();
}

void RoleTextFeed::onDataChanged(const QModelIndex &first, const QModelIndex &last,
                                 const QList<int> &roles)
{
    if (m_row < first.row() || m_row > last.row())
        return;
    const int role = roleId();
    if (role < 0 || (!roles.isEmpty() && !roles.contains(role)))
        return;
    const std::optional<QString> text = read();
    if (!text)
        return;
    if (m_target)
        m_target->setProperty(m_targetProperty.toUtf8().constData(), *text);
    Q_EMIT rowTextChanged(*text);
}

} // namespace orvanto
