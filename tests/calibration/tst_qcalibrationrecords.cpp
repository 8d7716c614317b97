/*
 * Tests the calibration records: interval suggestions from drift between successive runs, and the
 * audit trail's hash chain. run() builds one-channel runs on given days with fixed errors, and the
 * interval cases state the expected drift per year and suggested days for a 0.016 mA tolerance.
 * auditChain writes four records to a temporary file, alters its lines in one of several ways and
 * expects verification to name the first line that no longer holds.
 */
#include "calibration/qaudittrail.h"
#include "calibration/qcalibrationinterval.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A one-channel run finished on the given day with the as-found (and as-left) error at both
// points.
QCalibrationRun run(int day, double foundError, double leftError,
    QCalibrationRun::Outcome outcome = QCalibrationRun::Completed)
{
    // Days count from one fixed start at noon UTC; channel 3 has points at 4 and 20 mA, each
    // reading being nominal plus the given error, and a NaN leftError leaves as-left unmeasured.
    QCalibrationRun r;
    r.outcome = outcome;
    r.finished = QDateTime(QDate(2024, 1, 1).addDays(day), QTime(12, 0), Qt::UTC);
    QCalibrationRun::Channel c;
    c.channel = 3;
    for (double nominal : {4.0, 20.0}) {
        QCalibrationRun::Point p;
        p.nominal = nominal;
        p.asFound = nominal + foundError;
        p.asLeft = std::isnan(leftError) ? qQNaN() : nominal + leftError;
        c.points << p;
    }
    r.channels = {c};
    return r;
}

} // namespace

class tst_QCalibrationRecords : public QObject
{
    Q_OBJECT

private slots:
    void interval_data();
    void interval();
    void auditChain_data();
    void auditChain();
};

// Declared so a QList<QCalibrationRun> can serve as a test data column.
Q_DECLARE_METATYPE(QList<QCalibrationRun>)

// Tolerance 0.016 mA (0.1 % of span), drift kept within 50 % of it: 0.008 mA.
void tst_QCalibrationRecords::interval_data()
{
    QTest::addColumn<QList<QCalibrationRun>>("runs");
    QTest::addColumn<double>("perYear");
    QTest::addColumn<int>("days");
    QTest::newRow("0.008 mA in a year: a year")
        << QList<QCalibrationRun> {run(0, 0.03, 0.0), run(365, 0.008, 0.0)} << 0.008 << 365;
    // From as-left 0.0 to as-found -0.016 in a year: 0.016 per year, so 0.008 / 0.016 * 365 =
    // 182.5, expected as 182.
    QTest::newRow("twice the drift: half")
        << QList<QCalibrationRun> {run(0, 0.03, 0.0), run(365, -0.016, 0.0)} << 0.016 << 182;
    // The second interval drifts 0.012 (from as-left 0.0 to 0.012), so 0.008 / 0.012 * 365 = 243.3
    // gives 243.
    QTest::newRow("the worst interval counts")
        << QList<QCalibrationRun> {run(0, 0.03, 0.0), run(365, 0.004, 0.0), run(730, 0.012, 0.001)}
        << 0.012 << 243;
    QTest::newRow("cancelled runs stay out") << QList<QCalibrationRun> {run(0, 0.03, 0.0),
        run(100, -16.0, qQNaN(), QCalibrationRun::Cancelled), run(365, 0.008, 0.0)}
                                             << 0.008 << 365;
    // No as-left here, so the baseline is the as-found 0.004; 0.002 in 182 days gives 0.008 * 182
    // / 0.002 = 728 days.
    QTest::newRow("found-left is the next baseline") << QList<QCalibrationRun> {
        run(0, 0.004, qQNaN(), QCalibrationRun::FoundLeft),
        run(182, 0.006, 0.0)} << 0.002 * 365 / 182 << 728;
    QTest::newRow("no drift: the longest") << QList<QCalibrationRun> {run(0, 0.01, 0.001),
        run(365, 0.001, 0.0)} << 0.0 << CalibrationInterval::MaximumDays;
    QTest::newRow("fast drift: the shortest") << QList<QCalibrationRun> {run(0, 0.0, 0.0),
        run(365, 1.0, 0.0)} << 1.0 << CalibrationInterval::MinimumDays;
    // A single run has no interval: the suggestion is invalid with 0 days, and perYear -1 skips
    // the channel checks.
    QTest::newRow("one run: none") << QList<QCalibrationRun> {run(0, 0.01, 0.0)} << -1.0 << 0;
}

void tst_QCalibrationRecords::interval()
{
    QFETCH(QList<QCalibrationRun>, runs);
    QFETCH(double, perYear);
    QFETCH(int, days);
    // 50 is the share of the tolerance, in percent, that drift may use.
    const CalibrationInterval::Suggestion s = CalibrationInterval::suggest(runs, 50);
    QCOMPARE(s.valid, days > 0);
    QCOMPARE(s.days, days);
    if (perYear >= 0) {
        QCOMPARE(s.channels.size(), 1);
        QCOMPARE(s.channels.at(0).channel, 3);
        QVERIFY2(qAbs(s.channels.at(0).perYear - perYear) < 1e-6,
            qPrintable(QString::number(s.channels.at(0).perYear)));
        QCOMPARE(s.limitingChannel, 3);
    }
}

void tst_QCalibrationRecords::auditChain_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<int>("brokenLine");
    QTest::newRow("untouched") << QString() << 0;
    QTest::newRow("a value changed") << "change" << 2;
    QTest::newRow("changed with its own hash made anew") << "rehash" << 3;
    QTest::newRow("the last record changed") << "changeLast" << 4;
    QTest::newRow("a record removed") << "remove" << 2;
    QTest::newRow("a record inserted") << "insert" << 2;
    QTest::newRow("two records swapped") << "swap" << 2;
}

// Four writes recorded; the file then changed as a forger would: verification names the first
// record that does not hold.
void tst_QCalibrationRecords::auditChain()
{
    QFETCH(QString, tamper);
    QFETCH(int, brokenLine);
    QTemporaryDir dir;
    QAuditTrail::setFileName(dir.filePath(QStringLiteral("trail.jsonl")));
    for (int i = 0; i < 4; ++i) {
        QAuditTrail::Record r;
        r.user = QStringLiteral("user");
        r.site = QStringLiteral("Lab/Sim");
        r.node = 7;
        r.index = 0x2100;
        r.subindex = 4 + i;
        r.oldValue = QStringLiteral("00 00 80 3f");
        r.newValue = QStringLiteral("%1 00 80 3f").arg(i, 2, 10, QLatin1Char('0'));
        r.result = QStringLiteral("acknowledged");
        qint64 sequence = 0;
        QVERIFY(QAuditTrail::append(r, nullptr, &sequence));
        QCOMPARE(sequence, qint64(i + 1));
    }
    QCOMPARE(QAuditTrail::records().size(), 4);
    // Each record carries the previous record's hash; this link is what the tampering breaks.
    QCOMPARE(QAuditTrail::records().at(1).previous, QAuditTrail::records().at(0).hash);
    QVERIFY(QAuditTrail::verify().intact);

    QFile file(QAuditTrail::fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline so split() yields exactly four lines; it is added back
    // before verifying.
    QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    file.close();
    if (tamper == QLatin1String("change")) {
        lines[1].replace("01 00 80 3f", "09 00 80 3f");
    } else if (tamper == QLatin1String("rehash") || tamper == QLatin1String("changeLast")) {
        const int at = tamper == QLatin1String("rehash") ? 1 : 3;
        QJsonObject o = QJsonDocument::fromJson(lines.at(at)).object();
        o.insert(QStringLiteral("user"), QStringLiteral("someone else"));
        if (tamper == QLatin1String("rehash")) {
            // The hash is taken over the compact record without its own hash field, then stored
            // under "hash".
            o.remove(QStringLiteral("hash"));
            o.insert(QStringLiteral("hash"),
                QString::fromLatin1(QCryptographicHash::hash(
                    QJsonDocument(o).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                                        .toHex()));
        }
        lines[at] = QJsonDocument(o).toJson(QJsonDocument::Compact);
    } else if (tamper == QLatin1String("remove")) {
        lines.removeAt(1);
    } else if (tamper == QLatin1String("insert")) {
        lines.insert(1, lines.at(0));
    } else if (tamper == QLatin1String("swap")) {
        lines.swapItemsAt(1, 2);
    }
    // Verifies the altered text instead of the file on disk.
    const QAuditTrail::Verification v = QAuditTrail::verify(lines.join('\n') + '\n');
    QCOMPARE(v.intact, brokenLine == 0);
    QCOMPARE(v.brokenLine, brokenLine);
    if (brokenLine > 0)
        QVERIFY2(QAuditTrail::verificationText(v).contains(QString::number(brokenLine)),
            qPrintable(QAuditTrail::verificationText(v)));
    // Clears the trail's file name so it no longer points into the temporary directory, which is
    // removed with dir.
    QAuditTrail::setFileName(QString());
}

QTEST_GUILESS_MAIN(tst_QCalibrationRecords)
#include "tst_qcalibrationrecords.moc"
