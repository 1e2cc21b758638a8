/*
 * Keeps the session secret in the desktop Secret Service through QtKeychain jobs, one call at a
 * time. acquire and release act as a lock on busy_: a call waits for the released signal until no
 * call is running. Each call then makes a job, awaits its finished signal, turns the job's error
 * into a Status, deletes the job, and releases the lock only if this object still exists.
 */
#include "Keychain.h"

#include <memory>

#include <QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace Corvane {

namespace {

KeychainItem::Status statusOf(QKeychain::Error error)
{
    // Any error other than the two matched here counts as a failure.
    switch (error) {
    case QKeychain::NoError:
        return KeychainItem::Status::success;
    case QKeychain::EntryNotFound:
        return KeychainItem::Status::notFound;
    default:
        return KeychainItem::Status::failure;
    }
}

template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString& service, const QString& account)
{
    auto job = std::make_unique<JobType>(service);
    // Deleted by us after its result is read: an auto-deleted job could vanish before
    // the queued resumption of the awaiting coroutine runs.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts the job and waits for its finished signal.
QCoro::Task<> run(QKeychain::Job& job)
{
    // The awaiter exists before start(), so a finished signal sent early is still caught.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString service, QString account, QObject* parent)
    : QObject(parent), service_(std::move(service)), account_(std::move(account))
{
}

QCoro::Task<> SecretServiceKeychain::acquire()
{
    // One released signal wakes every waiter. The first to resume sets busy_, and the others loop
    // back to wait again.
    while (busy_)
        co_await qCoro(this, &SecretServiceKeychain::released);
    busy_ = true;
}

void SecretServiceKeychain::release()
{
    busy_ = false;
    emit released();
}

QCoro::Task<KeychainItem::ReadResult> SecretServiceKeychain::read()
{
    co_await acquire();
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, account_);
    // The object may be destroyed while the job runs; the guard stops release() on a deleted
    // object.
    QPointer<SecretServiceKeychain> self(this);
    co_await run(*job);
    ReadResult result;
    result.status = statusOf(job->error());
    // Data is copied only on success, so notFound and failure carry an empty array.
    if (result.status == Status::success)
        result.data = job->binaryData();
    // The job is deleted by hand because auto-delete is off in makeJob.
    job.reset();
    if (self)
        release();
    co_return result;
}

QCoro::Task<KeychainItem::Status> SecretServiceKeychain::write(QByteArray data)
{
    co_await acquire();
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, account_);
    job->setBinaryData(data);
    QPointer<SecretServiceKeychain> self(this);
    co_await run(*job);
    const Status status = statusOf(job->error());
    job.reset();
    if (self)
        release();
    co_return status;
}

QCoro::Task<KeychainItem::Status> SecretServiceKeychain::remove()
{
    co_await acquire();
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, account_);
    QPointer<SecretServiceKeychain> self(this);
    co_await run(*job);
    const Status status = statusOf(job->error());
    job.reset();
    if (self)
        release();
    co_return status;
}

} // namespace Corvane
