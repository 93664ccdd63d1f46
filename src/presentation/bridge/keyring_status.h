#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// Whether the desktop offers a Secret Service, where API keys are kept on Linux: a provider that
// runs or that D-Bus can start on demand. Without one, the settings page tells the user what to
// install and how to start it instead of only failing to save keys. On systems without D-Bus the
// keys live elsewhere and the service always counts as there.
class KeyringStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    // Asks the session bus.
    explicit KeyringStatus(QObject *parent = nullptr);
    // Asks the bus at this D-Bus address ("" when there is no bus).
    explicit KeyringStatus(const QString &busAddress, QObject *parent = nullptr);
    ~KeyringStatus() override;

    [[nodiscard]] bool available() const { return m_available; }

    // Asks again, for a user who has just started a provider.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void availableChanged();

private:
    [[nodiscard]] QString connectionName() const;

    QString m_busAddress;
    bool m_useSessionBus = true;
    bool m_available = true;
};

} // namespace orvanto
