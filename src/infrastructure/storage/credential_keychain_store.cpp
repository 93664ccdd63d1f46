#include "infrastructure/storage/credential_keychain_store.h"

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
    std::exception_ptr damaged;
    try {
        co_return CredentialMap::fromJson(job->textData().toStdString());
    } catch (const CredentialStoreError &) {
        damaged = std::current_exception();
    }
    // A damaged item would make every later operation fail, and the keys in it are lost anyway:
    // remove it so that the user can enter keys again, and report this operation as failed.
    const auto remover = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    co_await run(*remover);
    std::rethrow_exception(damaged);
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
