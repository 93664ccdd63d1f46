/*
 * Asks D-Bus whether a Secret Service is running or can be started, and publishes the answer as
 * one property. Both constructors and later calls go through refresh, which emits availableChanged
 * only when the answer differs from the last one. Without D-Bus support in the build the answer
 * stays true.
 */
#include "presentation/bridge/keyring_status.h"

#ifdef ORVANTO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

namespace orvanto {

namespace {

#ifdef ORVANTO_HAVE_DBUS
const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

bool offersSecretService(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    const QDBusReply<bool> running = daemon->isServiceRegistered(secretServiceName);
    if (running.isValid() && running.value())
        return true;
    // A provider that is not running still counts if the bus can activate it. An invalid reply
    // counts as no.
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(secretServiceName);
}
#endif

} // namespace

KeyringStatus::KeyringStatus(QObject *parent) : QObject(parent)
{
    refresh();
}

KeyringStatus::KeyringStatus(const QString &busAddress, QObject *parent)
    : QObject(parent), m_busAddress(busAddress), m_useSessionBus(false)
{
    refresh();
}

KeyringStatus::~KeyringStatus()
{
#ifdef ORVANTO_HAVE_DBUS
    // Only the private connection is closed; the session bus connection is shared with the rest of
    // the process.
    if (!m_useSessionBus)
        QDBusConnection::disconnectFromBus(connectionName());
#endif
}

QString KeyringStatus::connectionName() const
{
    // Qt shares connections by name; each status keeps its own.
    return QStringLiteral("orvanto-keyring-status-%1").arg(quintptr(this));
}

void KeyringStatus::refresh()
{
    bool available = true;
#ifdef ORVANTO_HAVE_DBUS
    if (m_useSessionBus) {
        available = offersSecretService(QDBusConnection::sessionBus());
    } else {
        // connectToBus returns an existing connection of the same name, even a dead one, so the
        // old one must go before the address is tried again.
        QDBusConnection::disconnectFromBus(connectionName());
        available = !m_busAddress.isEmpty()
                && offersSecretService(
                        QDBusConnection::connectToBus(m_busAddress, connectionName()));
    }
#endif
    if (available == m_available)
        return;
    m_available = available;
    Q_EMIT availableChanged();
}

} // namespace orvanto
