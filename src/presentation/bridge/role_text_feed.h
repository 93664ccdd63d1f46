#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvanto {

// Writes the text of one role of one row of a list model into a property of a C++ object (a
// TextEdit's `text`) whenever the model announces a change of that row, in C++. A text that grows
// on every streamed fragment would otherwise reach the item through QML properties, and each copy
// there counts towards the script engine's collector. The item's own binding still gives the first
// text; this only keeps it current. Without a target it only reports the row's new text
// (`rowTextChanged`), for a C++ owner that keeps the text itself.
class RoleTextFeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY changed)
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY changed)
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(QString targetProperty READ targetProperty WRITE setTargetProperty NOTIFY changed)
    // For a target with a text document (a TextEdit): only the part of the text that changed is
    // replaced in the document, so what lays itself over the text (a highlighter, the layout of
    // the lines before) is redone only there.
    Q_PROPERTY(bool editInPlace READ editInPlace WRITE setEditInPlace NOTIFY changed)

public:
    explicit RoleTextFeed(QObject *parent = nullptr);

    [[nodiscard]] QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    [[nodiscard]] int row() const { return m_row; }
    void setRow(int row);
    [[nodiscard]] QString role() const { return m_roleName; }
    void setRole(const QString &role);
    [[nodiscard]] QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    [[nodiscard]] QString targetProperty() const { return m_targetProperty; }
    void setTargetProperty(const QString &property);
    [[nodiscard]] bool editInPlace() const { return m_editInPlace; }
    void setEditInPlace(bool on);

    // The row's text now; nothing while the model, the row or the role is not there.
    [[nodiscard]] std::optional<QString> read();

Q_SIGNALS:
    void changed();
    void rowTextChanged(const QString &text);

private:
    void onDataChanged(const QModelIndex &first, const QModelIndex &last, const QList<int> &roles);
    [[nodiscard]] int roleId();
    // False when the target has no document or its text is not the one last written.
    bool editDocument(const QString &text);

    QPointer<QAbstractItemModel> m_model;
    QMetaObject::Connection m_connection;
    int m_row = -1;
    QString m_roleName;
    int m_role = -1;
    QPointer<QObject> m_target;
    QString m_targetProperty = QStringLiteral("text");
    bool m_editInPlace = false;
    // The text last written into the target's document, and the document's revision after it.
    QString m_written;
    int m_writtenRevision = -1;
};

} // namespace orvanto
