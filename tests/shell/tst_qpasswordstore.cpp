#include "shell/qpasswordstore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

// The secret service store where none answers (the test runs without a session bus): every
// request fails within its bound, and nothing falls back to a file.
class tst_QPasswordStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noSecretService();
};

void tst_QPasswordStore::noSecretService()
{
    QStandardPaths::setTestModeEnabled(true);
    QKeychainPasswordStore store(QStringLiteral("Ortelia-500-test"));
    store.setTimeout(5000);
    QElapsedTimer clock;
    clock.start();
    QString error;
    QVERIFY(!store.writePassword(QStringLiteral("/sessions/a"), QStringLiteral("pw"), &error));
    QVERIFY(!error.isEmpty());
    QString password = QStringLiteral("unchanged");
    error.clear();
    QVERIFY(!store.readPassword(QStringLiteral("/sessions/a"), &password, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(password != QLatin1String("pw"));
    // Each request ends at its bound at the latest.
    QVERIFY2(clock.elapsed() < 2 * 5000 + 2000, qPrintable(QString::number(clock.elapsed())));
    // Nothing was written in clear text where the configuration lives.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    QDirIterator files(config, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("pw\n"), qPrintable(file.fileName()));
    }
}

QTEST_MAIN(tst_QPasswordStore)
#include "tst_qpasswordstore.moc"
