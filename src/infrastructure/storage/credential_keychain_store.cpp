#include "infrastructure/storage/credential_keychain_store.h"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <exception>
#include <memory>

namespace orvanto {

namespace {

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename JobType> using JobPtr = std::unique_ptr<JobType, JobDeleter>;

template<typename JobType> JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    // Without a Secret Service the job must fail rather than keep keys in a plain settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job from the event loop, after the caller has begun to wait for `finished`: a job
// that fails at once (no D-Bus session, for one) may report before start() returns.
QCoro::Task<> run(QKeychain::Job &job)
{
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// QtKeychain reports most Secret Service trouble (no D-Bus session, no provider, a keyring that
// could not be created or unlocked) as OtherError with the D-Bus text as detail, so everything but
// a refusal is reported as a keyring that is not available. The detail never holds stored data.
CredentialStoreError keyringError(const QKeychain::Job &job, const char *action)
{
    const QString detail = QStringLiteral("%1: %2").arg(QLatin1String(action), job.errorString());
    if (job.error() == QKeychain::AccessDenied || job.error() == QKeychain::AccessDeniedByUser) {
        return CredentialStoreError(
                QStringLiteral("The system keyring refused access: it must be unlocked and allow "
                               "this program to use it (%1)")
                        .arg(detail));
    }
    return CredentialStoreError(
            QStringLiteral("No system keyring is available: a Secret Service provider such as "
                           "GNOME Keyring or KWallet must be running and unlocked (%1)")
                    .arg(detail));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{ }

QCoro::Task<CredentialMap> KeychainCredentialStore::loadMap()
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return CredentialMap();
    if (job->error() != QKeychain::NoError)
        throw keyringError(*job, "could not read");
    QString reason;
    try {
        co_return CredentialMap::fromJson(job->textData().toStdString());
    } catch (const CredentialStoreError &error) {
        reason = error.message();
    }
    // A damaged item would make every later operation fail, yet it may still hold keys that the
    // user can recover by hand: it is copied aside under a name of its own and only then removed,
    // so the store starts empty and nothing is lost. This operation reports the failure.
    const QString aside = co_await keepAside(job->binaryData());
    throw CredentialStoreError(
            QStringLiteral("%1 The damaged keyring item was kept as \"%2\" (service \"%3\").")
                    .arg(reason, aside, m_service));
}

QCoro::Task<QString> KeychainCredentialStore::keepAside(QByteArray data)
{
    const QString stem = m_key + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = stem;
    for (int attempt = 2;; ++attempt) {
        const auto probe = makeJob<QKeychain::ReadPasswordJob>(m_service, aside);
        co_await run(*probe);
        if (probe->error() == QKeychain::EntryNotFound)
            break;
        if (probe->error() != QKeychain::NoError || attempt > 100)
            throw damagedItemKept(*probe);
        aside = stem + QLatin1Char('-') + QString::number(attempt);
    }

    const auto copy = makeJob<QKeychain::WritePasswordJob>(m_service, aside);
    // Text stays readable with the desktop's keyring tools; other bytes are kept as they are.
    if (QString::fromUtf8(data).toUtf8() == data)
        copy->setTextData(QString::fromUtf8(data));
    else
        copy->setBinaryData(data);
    co_await run(*copy);
    if (copy->error() != QKeychain::NoError)
        throw damagedItemKept(*copy);

    const auto remover = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    co_await run(*remover);
    if (remover->error() != QKeychain::NoError && remover->error() != QKeychain::EntryNotFound)
        throw keyringError(*remover, "could not remove the damaged item after keeping a copy");
    co_return aside;
}

CredentialStoreError KeychainCredentialStore::damagedItemKept(const QKeychain::Job &job) const
{
    return CredentialStoreError(
            QStringLiteral("The keyring item \"%1\" (service \"%2\") is damaged and could not be "
                           "copied aside, so it was left as it is: %3")
                    .arg(m_key, m_service, job.errorString()));
}

QCoro::Task<> KeychainCredentialStore::storeMap(CredentialMap map)
{
    if (map.isEmpty()) {
        // An empty map leaves no item behind in the user's keyring.
        const auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
        co_await run(*job);
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            throw keyringError(*job, "could not delete");
        co_return;
    }
    const auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setTextData(QString::fromStdString(map.toJson()));
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        throw keyringError(*job, "could not write");
}

} // namespace orvanto
