// Whether a Secret Service is there to keep the keys, asked of real D-Bus daemons: private ones
// that the test starts with nothing, a running provider or a startable one on them, and the
// session bus of the test desktop with its GNOME Keyring.
#include "presentation/bridge/keyring_status.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// A session bus of its own, which can start only the names given.
class PrivateBus
{
public:
    explicit PrivateBus(const QStringList &startable = {})
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("services"));
        for (const QString &name : startable) {
            QFile service(m_dir.filePath(QStringLiteral("services/%1.service").arg(name)));
            if (!service.open(QIODevice::WriteOnly))
                return;
            service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n")
                                  .arg(name)
                                  .toUtf8());
        }
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                               "Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                               "<servicedir>%1/services</servicedir>"
                               "<policy context=\"default\"><allow send_destination=\"*\"/>"
                               "<allow receive_sender=\"*\"/>"
                               "<allow own=\"*\"/></policy></busconfig>\n")
                        .arg(m_dir.path())
                        .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--config-file=") + config});
        // The daemon prints its address once it listens.
        while (m_daemon.waitForReadyRead(10000)) {
            m_address.append(m_daemon.readAllStandardOutput());
            if (m_address.endsWith('\n'))
                break;
        }
        m_address = m_address.trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    [[nodiscard]] QString address() const { return QString::fromUtf8(m_address); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};

TEST(KeyringStatus, FollowsAProviderThatComesAndGoes)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    KeyringStatus status(bus.address());
    QSignalSpy changes(&status, &KeyringStatus::availableChanged);
    EXPECT_FALSE(status.available());

    // A provider such as gnome-keyring-daemon takes the well-known name on the bus.
    QDBusConnection provider
            = QDBusConnection::connectToBus(bus.address(), QStringLiteral("test-provider"));
    ASSERT_TRUE(provider.isConnected());
    ASSERT_TRUE(provider.registerService(secretServiceName));
    status.refresh();
    EXPECT_TRUE(status.available());
    EXPECT_EQ(changes.count(), 1);
    status.refresh();
    EXPECT_EQ(changes.count(), 1);

    ASSERT_TRUE(provider.unregisterService(secretServiceName));
    status.refresh();
    EXPECT_FALSE(status.available());
    EXPECT_EQ(changes.count(), 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("test-provider"));
}

TEST(KeyringStatus, ProviderThatDBusStartsOnDemandCounts)
{
    const PrivateBus unrelated({QStringLiteral("org.example.Unrelated")});
    ASSERT_FALSE(unrelated.address().isEmpty());
    EXPECT_FALSE(KeyringStatus(unrelated.address()).available());
    const PrivateBus startable({QStringLiteral("org.example.Unrelated"), secretServiceName});
    ASSERT_FALSE(startable.address().isEmpty());
    EXPECT_TRUE(KeyringStatus(startable.address()).available());
}

TEST(KeyringStatus, NoBusMeansNoProvider)
{
    EXPECT_FALSE(KeyringStatus(QString()).available());
    QTemporaryDir dir;
    EXPECT_FALSE(KeyringStatus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")))
                         .available());
}

// Needs tools/test-env.sh, which runs GNOME Keyring on the session bus.
TEST(KeyringStatus, SessionBusOfTheTestDesktopHasOne)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_TRUE(KeyringStatus().available());
}

} // namespace
} // namespace orvanto
