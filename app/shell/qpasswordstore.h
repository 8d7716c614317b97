#ifndef QPASSWORDSTORE_H
#define QPASSWORDSTORE_H

#include <QString>

// Where saved site passwords live: the desktop's secret service, never the sessions file.
// Keys are the sites' store paths. Every call returns false, with a text for the user in error,
// when the store could not be reached or refused the request.
class QPasswordStore
{
public:
    virtual ~QPasswordStore();

    virtual bool writePassword(const QString &key, const QString &password, QString *error) = 0;
    // True with an empty password when nothing is stored under key.
    virtual bool readPassword(const QString &key, QString *password, QString *error) = 0;
    virtual bool removePassword(const QString &key, QString *error) = 0;
};

// The desktop's secret service through QtKeychain, without its clear-text fallback. Each call
// spins an event loop until the service answers, at most timeout() ms; it must not be called
// from a slot that the secret service's answer would run.
class QKeychainPasswordStore : public QPasswordStore
{
public:
    static constexpr int DefaultTimeoutMs = 5000;

    explicit QKeychainPasswordStore(const QString &service);
    ~QKeychainPasswordStore() override;

    void setTimeout(int ms);
    int timeout() const;

    bool writePassword(const QString &key, const QString &password, QString *error) override;
    bool readPassword(const QString &key, QString *password, QString *error) override;
    bool removePassword(const QString &key, QString *error) override;

private:
    QString m_service;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_waiting = false;
};

#endif // QPASSWORDSTORE_H
