/*
 * Keeps an append-only, hash-chained log of writes in a JSON-lines file. append reads the whole
 * file and takes the sequence and hash of its last line. It builds and SHA-256-hashes the new
 * record's body, then rewrites the file with that line added. verify walks the lines from the
 * genesis value and reports the first one whose number, link or hash does not match. The file path
 * and the current write source are process-wide statics set through setFileName and setSource.
 */
#include "calibration/qaudittrail.h"

#include "calibration/qcalibrationhistory.h"
#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The previous value of the first record: 64 zero characters, the length of a hex SHA-256.
const QString Genesis(64, QLatin1Char('0'));
constexpr qint64 MaxTrailSize = 256 * 1024 * 1024;

QString &fileOverride()
{
    static QString path;
    return path;
}

QString &currentSource()
{
    static QString source;
    return source;
}

// Every member except the hash; QJsonObject keeps its keys sorted, so the hashed JSON text does
// not depend on the order written here.
QJsonObject body(const QAuditTrail::Record &r)
{
    return QJsonObject {{QStringLiteral("sequence"), r.sequence},
        {QStringLiteral("time"), r.time.toString(Qt::ISODateWithMs)},
        {QStringLiteral("user"), r.user}, {QStringLiteral("site"), r.site},
        {QStringLiteral("node"), r.node}, {QStringLiteral("index"), r.index},
        {QStringLiteral("subindex"), r.subindex}, {QStringLiteral("old"), r.oldValue},
        {QStringLiteral("new"), r.newValue}, {QStringLiteral("result"), r.result},
        {QStringLiteral("source"), r.source}, {QStringLiteral("previous"), r.previous}};
}

// Lowercase hex SHA-256 of the compact JSON; append and verify must both pass the object without
// "hash" for the chain to match.
QString hashOf(const QJsonObject &withoutHash)
{
    return QString::fromLatin1(QCryptographicHash::hash(
        QJsonDocument(withoutHash).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                                   .toHex());
}

QAuditTrail::Record fromJson(const QJsonObject &o)
{
    QAuditTrail::Record r;
    r.sequence = qint64(o.value(QLatin1String("sequence")).toDouble());
    r.time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    r.user = o.value(QLatin1String("user")).toString();
    r.site = o.value(QLatin1String("site")).toString();
    r.node = o.value(QLatin1String("node")).toInt();
    r.index = o.value(QLatin1String("index")).toInt();
    r.subindex = o.value(QLatin1String("subindex")).toInt();
    r.oldValue = o.value(QLatin1String("old")).toString();
    r.newValue = o.value(QLatin1String("new")).toString();
    r.result = o.value(QLatin1String("result")).toString();
    r.source = o.value(QLatin1String("source")).toString();
    r.previous = o.value(QLatin1String("previous")).toString();
    r.hash = o.value(QLatin1String("hash")).toString();
    return r;
}

// A missing file is not an error: ok stays true and the empty content starts a new chain at
// Genesis.
QByteArray readAll(bool *ok)
{
    QFile file(QAuditTrail::fileName());
    *ok = true;
    if (!file.exists())
        return QByteArray();
    if (file.size() > MaxTrailSize || !file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QByteArray();
    }
    return file.readAll();
}

// Only trailing blank lines are dropped, such as the empty piece after the final newline; blank
// lines inside the file stay and verify counts them as broken records.
QList<QByteArray> lines(const QByteArray &content)
{
    QList<QByteArray> result = content.split('\n');
    while (!result.isEmpty() && result.last().trimmed().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

QString QAuditTrail::fileName()
{
    if (!fileOverride().isEmpty())
        return fileOverride();
    return CalibrationHistory::directory() + QStringLiteral("/audit-trail.jsonl");
}

void QAuditTrail::setFileName(const QString &path)
{
    fileOverride() = path;
}

bool QAuditTrail::append(Record record, QString *error, qint64 *sequence)
{
    bool ok = false;
    QByteArray content = readAll(&ok);
    const QList<QByteArray> existing = lines(content);
    Record last;
    if (!existing.isEmpty())
        last = fromJson(QJsonDocument::fromJson(existing.last()).object());
    // A read failure, or a last line without a hash (unparsable or cut), stops the append, because
    // the new record could only link to a broken end.
    if (!ok || (!existing.isEmpty() && last.hash.isEmpty())) {
        if (error)
            *error = tr("Cannot read the audit trail %1.").arg(fileName());
        return false;
    }
    // On an empty trail last is default-constructed, so the first record gets 0 + 1 = 1.
    record.sequence = last.sequence + 1;
    record.previous = existing.isEmpty() ? Genesis : last.hash;
    if (!record.time.isValid())
        record.time = QDateTime::currentDateTime();
    QJsonObject object = body(record);
    // The hash is taken before "hash" is inserted, the same shape verify rebuilds by removing that
    // key.
    record.hash = hashOf(object);
    object.insert(QStringLiteral("hash"), record.hash);
    // A last line without its newline gets one, so the new record never joins it.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    content += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    QDir().mkpath(QFileInfo(fileName()).absolutePath());
    QString message;
    // Old lines plus the new one are written in one call; the failure text is logged and also
    // returned.
    if (!QCheckedSaveFile::writeFile(fileName(), content, QCheckedSaveFile::Private, &message)) {
        qCWarning(lcBase).noquote() << "audit trail:" << message;
        if (error)
            *error = message;
        return false;
    }
    if (sequence)
        *sequence = record.sequence;
    return true;
}

// An unreadable file gives an empty list; a line that does not parse gives a default Record with
// sequence 0 and empty strings.
QList<QAuditTrail::Record> QAuditTrail::records()
{
    bool ok = false;
    QList<Record> result;
    for (const QByteArray &line : lines(readAll(&ok)))
        result.append(fromJson(QJsonDocument::fromJson(line).object()));
    return result;
}

QAuditTrail::Verification QAuditTrail::verify(const QByteArray &content)
{
    Verification v;
    QString previous = Genesis;
    const QList<QByteArray> all = lines(content);
    for (int i = 0; i < all.size(); ++i) {
        QJsonParseError parseError;
        const QJsonObject object = QJsonDocument::fromJson(all.at(i), &parseError).object();
        const Record r = fromJson(object);
        QJsonObject withoutHash = object;
        withoutHash.remove(QStringLiteral("hash"));
        if (parseError.error != QJsonParseError::NoError || object.isEmpty())
            v.reason = tr("the line is no record");
        else if (r.sequence != i + 1)
            v.reason = tr("number %1 where %2 belongs (a record removed or inserted)")
                           .arg(r.sequence)
                           .arg(i + 1);
        else if (r.previous != previous)
            v.reason = tr("it does not follow the record before it (removed, inserted or "
                          "changed before it)");
        else if (hashOf(withoutHash) != r.hash)
            v.reason = tr("its content was changed");
        if (!v.reason.isEmpty()) {
            v.intact = false;
            v.brokenLine = i + 1;
            v.records = all.size();
            return v;
        }
        previous = r.hash;
    }
    v.records = all.size();
    return v;
}

QAuditTrail::Verification QAuditTrail::verify()
{
    bool ok = false;
    const QByteArray content = readAll(&ok);
    // A missing file is intact with zero records; only an existing file that cannot be read is
    // reported broken.
    if (!ok) {
        Verification v;
        v.intact = false;
        v.brokenLine = 1;
        v.reason = tr("the file cannot be read");
        return v;
    }
    return verify(content);
}

QString QAuditTrail::verificationText(const Verification &v)
{
    if (v.intact)
        return tr("Audit trail intact: records: %1.").arg(v.records);
    // %1 appears twice and both take brokenLine, since in the chain record numbers equal line
    // numbers.
    return tr("Audit trail broken at record %1 (line %1 of %2): %3.")
        .arg(v.brokenLine)
        .arg(v.records)
        .arg(v.reason);
}

void QAuditTrail::setSource(const QString &source)
{
    currentSource() = source;
}

QString QAuditTrail::source()
{
    return currentSource();
}
