#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orvanto {

// What the window says about the data folder: whether the store could only be opened for reading
// (the folder's files are not writable), so that it says so once instead of failing at each
// change.
class DataFolderStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)

public:
    DataFolderStatus(bool readOnly, QString folder, QObject *parent = nullptr);

    // From the app's store; a status with nothing to say when there is none (QML tests).
    static DataFolderStatus *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    [[nodiscard]] QString folder() const { return m_folder; }

private:
    bool m_readOnly;
    QString m_folder;
};

} // namespace orvanto
