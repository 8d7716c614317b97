/*
 * Implements the secret-service password store. Each write, read or remove call builds a
 * QtKeychain job for the key under the store's service name, with the clear-text fallback off. It
 * hands the job to runJob, which starts it and processes events until the job finishes or the
 * time-out passes. The m_waiting flag shared by all three calls refuses a second request while one
 * is still pending, as can happen when an event processed during the wait calls the store again.
 */
#include "shell/qpasswordstore.h"

#include "shell/baselogging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTimer>

#include <qt5keychain/keychain.h>

QPasswordStore::~QPasswordStore() = default;

namespace {

// Runs job to its end or to the time-out; true when it finished without error.
bool runJob(
    QKeychain::Job *job, int timeoutMs, bool *waiting, QString *error, QString *password = nullptr)
{
    // A request made while another is pending is refused at once; its job was never started, so it
    // is deleted here instead of deleting itself.
    if (*waiting) {
        if (error)
            *error = QCoreApplication::translate(
                "QPasswordStore", "The secret service is busy with another request.");
        delete job;
        return false;
    }
    // m_waiting stays set for the rest of this call and is restored on every return path.
    const QScopedValueRollback<bool> guard(*waiting, true);
    const QString key = job->key();
    // The job deletes itself once it finishes, also after a time-out here.
    job->setAutoDelete(true);
    // The lambda is tied to this local object, so the connection ends when runJob returns and a
    // job finishing after a time-out writes into no dead locals.
    QObject context;
    bool finished = false;
    QKeychain::Error code = QKeychain::OtherError;
    QString text;
    QString secret;
    QObject::connect(job, &QKeychain::Job::finished, &context, [&](QKeychain::Job *done) {
        finished = true;
        code = done->error();
        text = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            secret = read->textData();
    });
    job->start();
    // Events are processed directly rather than through a QEventLoop, which returns at once
    // when the application is quitting: the passwords saved on the way out must still go.
    const QDeadlineTimer deadline(timeoutMs);
    while (!finished && !deadline.hasExpired()) {
        // The timer only wakes processEvents by the deadline so the loop can see it has expired:
        // with 200 ms left it fires after 200 ms, and never sooner than 1 ms.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!finished)
        text = QCoreApplication::translate("QPasswordStore", "The secret service did not answer.");
    // With a password out-parameter, a missing entry is a success with an empty result;
    // readPassword and removePassword both pass one.
    if (finished && code == QKeychain::EntryNotFound && password) {
        password->clear();
        return true;
    }
    if (!finished || code != QKeychain::NoError) {
        qCWarning(lcBase).noquote() << "secret service request for" << key << "failed:" << text;
        if (error)
            *error = text;
        return false;
    }
    if (password)
        *password = secret;
    return true;
}

} // namespace

QKeychainPasswordStore::QKeychainPasswordStore(const QString &service)
    : m_service(service)
{ }

QKeychainPasswordStore::~QKeychainPasswordStore() = default;

void QKeychainPasswordStore::setTimeout(int ms)
{
    m_timeoutMs = qMax(0, ms);
}

int QKeychainPasswordStore::timeout() const
{
    return m_timeoutMs;
}

bool QKeychainPasswordStore::writePassword(
    const QString &key, const QString &password, QString *error)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(password);
    return runJob(job, m_timeoutMs, &m_waiting, error);
}

bool QKeychainPasswordStore::readPassword(const QString &key, QString *password, QString *error)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    return runJob(job, m_timeoutMs, &m_waiting, error, password);
}

bool QKeychainPasswordStore::removePassword(const QString &key, QString *error)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    QString ignored;
    // Removing what is not there is no failure.
    const bool ok = runJob(job, m_timeoutMs, &m_waiting, error, &ignored);
    return ok;
}
