/*
 * Stands in for a secret service in tests: every instance reads and writes one process-wide map,
 * and one process-wide flag decides whether calls succeed. While the flag is false, each call
 * leaves the map untouched, fills the error text if a pointer is given and returns false. The map
 * and the flag outlive any instance, so tests call reset() between cases.
 */
#ifndef FAKEPASSWORDSTORE_H
#define FAKEPASSWORDSTORE_H

#include "shell/qpasswordstore.h"

#include <QMap>

// An in-memory password store shared by every instance, which can play an absent secret
// service.
class FakePasswordStore : public QPasswordStore
{
public:
    static QMap<QString, QString> &secrets()
    {
        static QMap<QString, QString> map;
        return map;
    }
    static bool &available()
    {
        static bool up = true;
        return up;
    }
    static void reset()
    {
        secrets().clear();
        available() = true;
    }

    bool writePassword(const QString &key, const QString &password, QString *error) override
    {
        if (!check(error))
            return false;
        secrets().insert(key, password);
        return true;
    }
    // A missing key still returns true, with *password set to an empty string.
    bool readPassword(const QString &key, QString *password, QString *error) override
    {
        if (!check(error))
            return false;
        *password = secrets().value(key);
        return true;
    }
    bool removePassword(const QString &key, QString *error) override
    {
        if (!check(error))
            return false;
        secrets().remove(key);
        return true;
    }

private:
    static bool check(QString *error)
    {
        if (available())
            return true;
        if (error)
            *error = QStringLiteral("no secret service");
        return false;
    }
};

#endif // FAKEPASSWORDSTORE_H
