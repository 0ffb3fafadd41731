/*
 * Runs keychain operations as asynchronous QtKeychain jobs and hands the outcome back through
 * futures. The methods follow one path: set up a job, connect its finished signal to a completer,
 * start it and return the future at once. They share no state but the service name.
 */
#include "platform/credential_store.h"

#include <qt6keychain/keychain.h>

#include "core/async.h"

namespace vesko::platform {

namespace {

// Jobs delete themselves once they have reported; no plain-text fallback of QtKeychain's own.
template <typename Job>
Job *job(const QString &service, const QString &key)
{
    auto *j = new Job(service);
    j->setAutoDelete(true);
    j->setInsecureFallback(false);
    j->setKey(key);
    return j;
}

} // namespace

KeychainStore::KeychainStore(QString service) : m_service(std::move(service)) {}

QFuture<bool> KeychainStore::write(const QString &key, const QString &secret)
{
    async::Completer<bool> done;
    auto *j = job<QKeychain::WritePasswordJob>(m_service, key);
    j->setTextData(secret);
    // Connected before start so the report can't be missed; the lambda holds its own copy of the
    // completer because the method returns before the job is done.
    QObject::connect(j, &QKeychain::Job::finished,
                     [done](QKeychain::Job *finished) { done.finish(finished->error() == QKeychain::NoError); });
    j->start();
    return done.future();
}

QFuture<std::optional<QString>> KeychainStore::read(const QString &key)
{
    async::Completer<std::optional<QString>> done;
    auto *j = job<QKeychain::ReadPasswordJob>(m_service, key);
    // The text is read from j because the base Job passed to the signal has no textData;
    // auto-deletion waits until finished has been emitted, so j is still alive here.
    QObject::connect(j, &QKeychain::Job::finished, [done, j](QKeychain::Job *finished) {
        // A missing entry and a failed read both give nullopt, while a stored empty text stays a
        // value.
        if (finished->error() == QKeychain::NoError)
            done.finish(std::optional<QString>(j->textData()));
        else
            done.finish(std::optional<QString>());
    });
    j->start();
    return done.future();
}

QFuture<void> KeychainStore::remove(const QString &key)
{
    async::Completer<void> done;
    auto *j = job<QKeychain::DeletePasswordJob>(m_service, key);
    // The job's error isn't looked at, so the future finishes whether or not an entry was deleted.
    QObject::connect(j, &QKeychain::Job::finished, [done] { done.finish(); });
    j->start();
    return done.future();
}

} // namespace vesko::platform
