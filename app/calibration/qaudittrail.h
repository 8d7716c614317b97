#ifndef QAUDITTRAIL_H
#define QAUDITTRAIL_H

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>

// The audit trail of every write the tool makes into a module: one JSON line per write
// ("audit-trail.jsonl" beside the calibration history), numbered from 1. Each record carries
// the SHA-256 of the record before it ("previous", 64 zeros for the first) and its own
// ("hash", over the record's other members as compact JSON with sorted keys), so that a
// changed, removed or inserted record breaks the chain at that record.
class QAuditTrail
{
    Q_DECLARE_TR_FUNCTIONS(QAuditTrail)
public:
    struct Record
    {
        qint64 sequence = 0;
        QDateTime time;
        QString user;
        QString site;
        int node = 0;
        int index = 0;
        int subindex = 0;
        QString oldValue; // hex bytes; empty when it could not be read
        QString newValue; // hex bytes
        QString result;
        QString source; // the run or page the write came from
        QString previous;
        QString hash;
    };

    static QString fileName();
    static void setFileName(const QString &path); // tests; empty: the default

    // Appends a record (sequence, previous and hash are set here; time when invalid). The file
    // is written anew through the checked writer. False with *error when it cannot be.
    static bool append(Record record, QString *error = nullptr, qint64 *sequence = nullptr);
    static QList<Record> records();

    struct Verification
    {
        bool intact = true;
        int records = 0;
        int brokenLine = 0; // 1-based line of the first broken record (0 when intact)
        QString reason;
    };
    static Verification verify(const QByteArray &content);
    static Verification verify();
    // "Audit trail intact: N records." or "Audit trail broken at record ...: reason".
    static QString verificationText(const Verification &verification);

    // What writes come from now (a calibration run names itself); empty: "device page".
    static void setSource(const QString &source);
    static QString source();
};

#endif // QAUDITTRAIL_H
