#include "presentation/bridge/role_text_feed.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

void RoleTextFeed::setEditInPlace(bool on)
{
    if (on == m_editInPlace)
        return;
    m_editInPlace = on;
    Q_EMIT changed();
}

bool RoleTextFeed::editDocument(const QString &text)
{
    // A TextEdit keeps its document as a child of its own.
    auto *document = m_target->findChild<QTextDocument *>(QString(), Qt::FindDirectChildrenOnly);
    if (!document)
        return false;
    // The first text came through the item's binding: it is read once from the item.
    if (document->revision() != m_writtenRevision)
        m_written = m_target->property(m_targetProperty.toUtf8().constData()).toString();
    const QString &old = m_written;
    const qsizetype shorter = std::min(old.size(), text.size());
    qsizetype prefix
            = std::mismatch(old.begin(), old.begin() + shorter, text.begin()).first - old.begin();
    qsizetype suffix
            = std::mismatch(old.rbegin(), old.rbegin() + (shorter - prefix), text.rbegin()).first
            - old.rbegin();
    // Whole characters only.
    if (prefix > 0 && prefix < shorter && text.at(prefix - 1).isHighSurrogate())
        --prefix;
    if (suffix > 0 && suffix < shorter - prefix && text.at(text.size() - suffix).isLowSurrogate())
        --suffix;
    if (prefix == old.size() && prefix == text.size())
        return true;
    // A read-only view keeps no undo history of what is streamed into it.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.setPosition(int(prefix));
    cursor.setPosition(int(old.size() - suffix), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(prefix, text.size() - prefix - suffix));
    m_written = text;
    m_writtenRevision = document->revision();
    return true;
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
    if (m_target && !(m_editInPlace && editDocument(*text)))
        m_target->setProperty(m_targetProperty.toUtf8().constData(), *text);
    Q_EMIT rowTextChanged(*text);
}

} // namespace orvanto
