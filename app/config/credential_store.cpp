/*
 * Keeps one secret either in the system's credential store through qtkeychain or in memory. Each
 * keychain operation builds a job for the service and key, and run_job starts it, waits in a local
 * event loop and turns the outcome into a CredentialResult. Failures come back as a status with a
 * text, and the keychain methods log them without the secret.
 */
#include "app/config/credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>

Q_LOGGING_CATEGORY(lcCredentials, "app.config.credential_store")

namespace orvel::config {

namespace {

CredentialStatus status_of(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return CredentialStatus::Ok;
    case QKeychain::EntryNotFound: return CredentialStatus::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return CredentialStatus::Unavailable;
    // Anything else, such as a refused access, means that a store exists but did not do the work.
    default: return CredentialStatus::Failed;
    }
}

// Starts `job` and waits for it. qtkeychain reports through a queued `finished` signal, so
// this needs a QCoreApplication (a QGuiApplication is not required) and a thread that can
// run a QEventLoop.
template <typename JobT, typename Collect>
CredentialResult run_job(JobT* job, int timeout_ms, Collect collect) {
    CredentialResult result;
    if (!QCoreApplication::instance()) {
        // The job was never started, so it would not delete itself.
        delete job;
        result.status = CredentialStatus::Unavailable;
        result.error = QStringLiteral("no QCoreApplication");
        return result;
    }
    // The job deletes itself once it finishes, even after a timeout left it running.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    QEventLoop loop;
    // Both the answer and the timer quit the loop; this flag tells them apart afterwards.
    bool done = false;
    // The loop is the context object: should the job answer after the timeout, the
    // connection is gone with the loop and nothing touches the dead locals.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        done = true;
        result.status = status_of(job->error());
        // A missing entry is an ordinary answer and gets no error text; collect runs only on
        // success.
        if (result.status != CredentialStatus::Ok && result.status != CredentialStatus::NotFound)
            result.error = job->errorString();
        else if (result.status == CredentialStatus::Ok)
            collect(job, result);
        loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    // If the job finished inside start, its quit came before the loop ran and would be lost, so
    // waiting would last the full timeout.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        // The job may still be running, so a write reported here as failed can take effect later.
        result.status = CredentialStatus::Failed;
        result.error = QStringLiteral("no answer within %1 ms").arg(timeout_ms);
    }
    return result;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString key, int timeout_ms)
    : service_(std::move(service)), key_(std::move(key)), timeout_ms_(timeout_ms) {}

CredentialResult KeychainCredentialStore::read() {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key_);
    // The cast holds because run_job passes back the very job created above.
    CredentialResult result = run_job(job, timeout_ms_, [](QKeychain::Job* j, CredentialResult& r) {
        r.secret = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    });
    // NotFound is left out of the log: having no saved key is normal.
    if (result.status == CredentialStatus::Failed || result.status == CredentialStatus::Unavailable)
        qCWarning(lcCredentials) << "Reading the credential store failed:" << result.error;
    return result;
}

CredentialResult KeychainCredentialStore::write(const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key_);
    job->setTextData(secret);
    CredentialResult result = run_job(job, timeout_ms_, [](QKeychain::Job*, CredentialResult&) {});
    if (!result.ok()) qCWarning(lcCredentials) << "Writing the credential store failed:" << result.error;
    return result;
}

CredentialResult KeychainCredentialStore::remove() {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key_);
    CredentialResult result = run_job(job, timeout_ms_, [](QKeychain::Job*, CredentialResult&) {});
    if (result.status == CredentialStatus::Failed || result.status == CredentialStatus::Unavailable)
        qCWarning(lcCredentials) << "Removing the credential store entry failed:" << result.error;
    return result;
}

CredentialResult MemoryCredentialStore::read() {
    // The flag, not the text, decides, so a stored empty string still reads as Ok.
    if (!has_secret_) return {CredentialStatus::NotFound, {}, {}};
    return {CredentialStatus::Ok, secret_, {}};
}

CredentialResult MemoryCredentialStore::write(const QString& secret) {
    has_secret_ = true;
    secret_ = secret;
    return {CredentialStatus::Ok, {}, {}};
}

CredentialResult MemoryCredentialStore::remove() {
    // Remembered before the reset, so removing twice gives Ok and then NotFound.
    const bool had = has_secret_;
    has_secret_ = false;
    secret_.clear();
    return {had ? CredentialStatus::Ok : CredentialStatus::NotFound, {}, {}};
}

}  // namespace orvel::config
