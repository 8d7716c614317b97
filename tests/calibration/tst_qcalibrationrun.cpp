/*
 * Tests the calibration run record, its JSON form, the per-serial history files, the due-date rule
 * and the certificate text. init() gives every test function its own history directory under one
 * temporary directory, and resets the interval setting so due dates start from the default.
 * sampleRun builds the two-channel completed input run that jsonRoundTrip, the history tests,
 * dueDate and certificateContent start from. Only its finish time and channel 1's low-point error
 * vary between tests. The history tests write real files and read them back through
 * CalibrationHistory::runs, so file layout and order matter.
 */
#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "calibration/qcalibrationrun.h"
#include "qpropertyservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A two-channel input run: channel 1 found 0.02 mA low at 4 mA, channel 2 within tolerance.
QCalibrationRun sampleRun(const QDateTime &finished, double lowError = -0.02)
{
    // Channel 1's low point reads 4 + lowError, so the default -0.02 gives the 3.98 mA that
    // jsonRoundTrip checks; channel 2 reads 4.001 mA, well inside the 0.016 mA tolerance.
    QCalibrationRun run;
    run.kind = QCalibrationRun::Input;
    run.outcome = QCalibrationRun::Completed;
    run.identity = {{QStringLiteral("productCode"), QStringLiteral("100516008")},
        {QStringLiteral("deviceName"), QStringLiteral("AI8-420")},
        {QStringLiteral("serialNumber"), QStringLiteral("25102320")},
        {QStringLiteral("firmwareVersion"), QStringLiteral("2.1.7")},
        {QStringLiteral("checksum"), QStringLiteral("151C361B")},
        {QStringLiteral("node"), QStringLiteral("3")},
        {QStringLiteral("site"), QStringLiteral("127.0.0.2")}};
    // Start is 600 s before finish; certificateContent's number CAL-25102320-20260504-102015
    // carries this start time (10:20:15), while baseFileName carries the finish time (10:30:15).
    run.started = finished.addSecs(-600);
    run.finished = finished;
    // The angle brackets here and the ampersand in the instrument maker let certificateContent
    // check HTML escaping.
    run.technician = QStringLiteral("A. <Tester>");
    // The third field is the reference's certificate due date, which jsonRoundTrip expects back as
    // 2027-03-01.
    run.instrument = {QStringLiteral("Calibrator & Co"), QStringLiteral("CX-1"), QDate(2027, 3, 1)};
    for (int channel : {1, 2}) {
        QCalibrationRun::Channel c;
        c.channel = channel;
        QCalibrationRun::Point low;
        low.nominal = 4;
        low.asFound = channel == 1 ? 4 + lowError : 4.001;
        low.asLeft = 4.0;
        low.asFoundCode = 10500;
        QCalibrationRun::Point high;
        high.nominal = 20;
        high.asFound = 20.005;
        high.asLeft = 19.999;
        c.points = {low, high};
        // Keys carry the channel number, so channel 1 gets ch0_point1 and ch1_point1, and channel
        // 2 gets the ...point2 pair.
        c.newValues = {{QStringLiteral("ch0_point%1").arg(channel), 10500},
            {QStringLiteral("ch1_point%1").arg(channel), 52400}};
        run.channels.append(c);
    }
    return run;
}

} // namespace

class tst_QCalibrationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void verdicts_data();
    void verdicts();
    void stability_data();
    void stability();
    void jsonRoundTrip();
    void historySkipsDamagedLines();
    void historyKeepsItsPast();
    void historyFileNames_data();
    void historyFileNames();
    void dueDate();
    void certificateContent();

private:
    // One temporary directory for the whole object; init() points the history at a subdirectory
    // named after the running test, so files from one test never show up in another.
    QTemporaryDir m_dir;
};

void tst_QCalibrationRun::initTestCase()
{
    // Qt's test mode redirects standard locations, so settings and data written here do not land
    // in the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void tst_QCalibrationRun::init()
{
    CalibrationHistory::setDirectory(
        m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction())));
    // An empty QVariant resets the interval setting; dueDate relies on this to see the default
    // one-year interval before it sets 30 days itself.
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/calibration/intervalDays"), QVariant());
}

void tst_QCalibrationRun::verdicts_data()
{
    QTest::addColumn<double>("tolerancePercent");
    QTest::addColumn<double>("error");
    QTest::addColumn<bool>("passes");
    // 0.1 % of the 16 mA span is 0.016 mA.
    QTest::newRow("zero") << 0.1 << 0.0 << true;
    QTest::newRow("at the tolerance") << 0.1 << 0.016 << true;
    QTest::newRow("at the negative tolerance") << 0.1 << -0.016 << true;
    // 0.0161 mA exceeds 0.016 mA, so it fails; the two rows above show that the limit itself still
    // passes, in both directions.
    QTest::newRow("just beyond") << 0.1 << 0.0161 << false;
    // 0.5 % of 16 mA is 0.08 mA, so 0.079 mA passes.
    QTest::newRow("wider tolerance") << 0.5 << 0.079 << true;
    // A NaN error never passes, and its verdict is "-" rather than "fail".
    QTest::newRow("not measured") << 0.1 << qQNaN() << false;
}

void tst_QCalibrationRun::verdicts()
{
    QFETCH(double, tolerancePercent);
    QFETCH(double, error);
    QFETCH(bool, passes);
    QCalibrationRun run;
    run.tolerancePercent = tolerancePercent;
    QCOMPARE(run.passes(error), passes);
    QCOMPARE(run.verdict(error),
        qIsNaN(error) ? QStringLiteral("-")
                      : (passes ? QStringLiteral("pass") : QStringLiteral("fail")));
}

void tst_QCalibrationRun::stability_data()
{
    // Samples every 250 ms; threshold 10, window 1000 ms.
    QTest::addColumn<QVector<double>>("samples");
    QTest::addColumn<bool>("stable");
    QTest::addColumn<double>("mean"); // of the samples that hold still; NaN: not checked
    // Samples are 250 ms apart, so five samples span exactly the 1000 ms window (5000 to 6000 ms);
    // their mean is 510 / 5 = 102. Four samples span only 750 ms, so that row is not stable yet.
    QTest::newRow("steady for the whole window")
        << QVector<double> {100, 104, 100, 104, 102} << true << 102.0;
    QTest::newRow("not long enough") << QVector<double> {100, 104, 100, 104} << false << 102.0;
    // Only the four quiet samples after the jump count, which covers 750 ms and is short of the
    // window.
    QTest::newRow("a jump restarts the window")
        << QVector<double> {500, 500, 500, 100, 104, 100, 104} << false << 102.0;
    // Five quiet samples after the jump cover the full 1000 ms.
    QTest::newRow("settled after a jump")
        << QVector<double> {500, 500, 100, 104, 100, 104, 102} << true << 102.0;
    // The spread is 10.5, just over the threshold of 10.
    QTest::newRow("spread just above the threshold")
        << QVector<double> {100, 110.5, 100, 110.5, 100} << false << qQNaN();
    QTest::newRow("a slow ramp never settles")
        << QVector<double> {100, 104, 108, 112, 116, 120, 124} << false << qQNaN();
    // After the NaN only two samples remain, 250 ms apart, so the readings are not stable even
    // though they agree.
    QTest::newRow("a missing reading starts over")
        << QVector<double> {100, 100, 100, qQNaN(), 100, 100} << false << 100.0;
    // The last sample is at 6500 ms, so the window reaches back to 5500 ms; 90 and 95 fall out and
    // five samples of 100 remain, with a spread of 0.
    QTest::newRow("old samples leave the window")
        << QVector<double> {90, 95, 100, 100, 100, 100, 100} << true << 100.0;
}

void tst_QCalibrationRun::stability()
{
    QFETCH(QVector<double>, samples);
    QFETCH(bool, stable);
    QFETCH(double, mean);
    QStabilityMonitor monitor(10, 1000);
    qint64 at = 5000;
    for (double value : samples) {
        monitor.addSample(at, value);
        at += 250;
    }
    QCOMPARE(monitor.isStable(), stable);
    if (!qIsNaN(mean))
        QCOMPARE(monitor.mean(), mean);
    // The test expects stableFor() never to report more than the 1000 ms window, whatever the
    // samples.
    QVERIFY(monitor.stableFor() <= 1000);
    if (stable)
        QVERIFY(monitor.spread() <= 10);
}

void tst_QCalibrationRun::jsonRoundTrip()
{
    // The 120 ms in the finish time checks that milliseconds survive the text form.
    QCalibrationRun run = sampleRun(QDateTime(QDate(2026, 5, 4), QTime(10, 30, 15, 120)));
    run.channels[1].points[1].asLeft = qQNaN(); // not measured: kept as null
    QCalibrationRun back;
    // The run goes through JSON text and back, so NaN values and the time must survive real
    // serialisation, not just the in-memory object.
    QVERIFY(QCalibrationRun::fromJson(
        QJsonDocument::fromJson(QJsonDocument(run.toJson()).toJson()).object(), &back));
    QCOMPARE(back.toJson(), run.toJson());
    QCOMPARE(back.finished, run.finished);
    QCOMPARE(back.instrument.certificateDue, QDate(2027, 3, 1));
    QVERIFY(qIsNaN(back.channels.at(1).points.at(1).asLeft));
    QCOMPARE(back.channels.at(0).points.at(0).asFound, 3.98);
    // Channel 1 is 0.02 mA low at 4 mA, beyond the 0.016 mA limit.
    QVERIFY(!back.asFoundPasses());
    QVERIFY(!back.asLeftPasses()); // one point was not measured
}

void tst_QCalibrationRun::historySkipsDamagedLines()
{
    const QCalibrationRun first = sampleRun(QDateTime(QDate(2025, 1, 10), QTime(9, 0)));
    // An error of -0.004 mA is within tolerance, so this run's as-found check passes at the end of
    // the test.
    const QCalibrationRun second = sampleRun(QDateTime(QDate(2026, 1, 12), QTime(9, 0)), -0.004);
    // The later run is appended first; runs() still returns them by finish time, oldest first.
    QVERIFY(CalibrationHistory::append(second));
    // A file cut in the middle of a line, and lines of no run, in between.
    QFile file(CalibrationHistory::fileName(QStringLiteral("25102320")));
    QVERIFY(file.open(QIODevice::Append));
    file.write("{\"kind\": \"input\", \"outcome\": \"comp\n");
    file.write("[1, 2, 3]\n\n{\"kind\": \"thermo\"}\n");
    // These add four bad lines: the cut object, the array, the unknown kind and the 40-byte
    // fragment. The blank line is not counted. The fragment has no newline, yet the next append
    // still yields a readable run.
    file.write(QJsonDocument(first.toJson()).toJson(QJsonDocument::Compact).left(40));
    file.close();
    QString error;
    QVERIFY2(CalibrationHistory::append(first, &error), qPrintable(error));

    int skipped = -1;
    // Blanks around the serial resolve to the same file.
    const QList<QCalibrationRun> runs
        = CalibrationHistory::runs(QStringLiteral(" 25102320 "), &skipped);
    QCOMPARE(skipped, 4);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0).finished, first.finished); // oldest first
    QCOMPARE(runs.at(1).finished, second.finished);
    QVERIFY(runs.at(1).asFoundPasses());

    QCalibrationRun noSerial = first;
    noSerial.identity.remove(QStringLiteral("serialNumber"));
    // A run without a serial number cannot be filed; append fails and fills in the error text.
    QVERIFY(!CalibrationHistory::append(noSerial, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(CalibrationHistory::runs(QStringLiteral("unknown")).isEmpty());
}

// A new history is private from its first run; a file too large to be a history is kept under a
// numbered name (earlier copies stay) and the run starts a new one, with a note for the user.
void tst_QCalibrationRun::historyKeepsItsPast()
{
    const QCalibrationRun first = sampleRun(QDateTime(QDate(2025, 1, 10), QTime(9, 0)));
    const QString fileName = CalibrationHistory::fileName(QStringLiteral("25102320"));
    QString error;
    QVERIFY2(CalibrationHistory::append(first, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    // A new history file is readable and writable by its owner only.
    QCOMPARE(QFileInfo(fileName).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // A .damaged-1 copy already exists, so the oversized file must be moved to the next free
    // number, .damaged-2.
    QVERIFY(QFile::copy(fileName, fileName + QStringLiteral(".damaged-1")));
    QFile big(fileName);
    // At 17 MiB the file exceeds the size a history may have, so append moves it aside instead of
    // appending.
    QVERIFY(big.resize(17 * 1024 * 1024)); // sparse: larger than any history
    QVERIFY2(CalibrationHistory::append(first, &error), qPrintable(error));
    QVERIFY2(error.contains(fileName + QStringLiteral(".damaged-2")), qPrintable(error));
    QCOMPARE(QFileInfo(fileName + QStringLiteral(".damaged-2")).size(), qint64(17 * 1024 * 1024));
    // The fresh file holds only the run just appended.
    QCOMPARE(CalibrationHistory::runs(QStringLiteral("25102320")).size(), 1);
    QFile earlier(fileName + QStringLiteral(".damaged-1"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // The earlier copy is untouched, still holding its single line.
    QCOMPARE(earlier.readAll().count('\n'), 1);
}

void tst_QCalibrationRun::historyFileNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("file");
    QTest::newRow("digits") << "25102320"
                            << "25102320.jsonl";
    // Dots and slashes are percent-encoded, so the name cannot leave the history directory, as the
    // directory check below confirms.
    QTest::newRow("path characters") << "../../etc/x"
                                     << "%2E%2E%2F%2E%2E%2Fetc%2Fx.jsonl";
    QTest::newRow("blanks around") << "  AB-1_c  "
                                   << "AB-1_c.jsonl";
    // Non-Latin characters appear as their percent-encoded UTF-8 bytes.
    QTest::newRow("non-latin") << "№5"
                               << "%E2%84%965.jsonl";
    // A serial of only blanks yields an empty path.
    QTest::newRow("empty") << "   "
                           << "";
}

void tst_QCalibrationRun::historyFileNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, file);
    const QString path = CalibrationHistory::fileName(serial);
    if (file.isEmpty()) {
        QVERIFY(path.isEmpty());
        return;
    }
    QCOMPARE(QFileInfo(path).fileName(), file);
    QCOMPARE(QFileInfo(path).absolutePath(),
        QFileInfo(CalibrationHistory::directory()).absoluteFilePath());
}

void tst_QCalibrationRun::dueDate()
{
    const QString serial = QStringLiteral("25102320");
    QVERIFY(!CalibrationHistory::dueDate(serial).isValid());
    QVERIFY(!CalibrationHistory::isOverdue(serial));
    QVERIFY(CalibrationHistory::append(sampleRun(QDateTime(QDate(2025, 2, 1), QTime(8, 0)))));
    QCalibrationRun failed = sampleRun(QDateTime(QDate(2025, 6, 1), QTime(8, 0)));
    failed.outcome = QCalibrationRun::WriteFailed; // does not count as calibrated
    QVERIFY(CalibrationHistory::append(failed));
    // One year after the 2025-02-01 calibration; the later WriteFailed run does not move the due
    // date.
    QCOMPARE(CalibrationHistory::dueDate(serial), QDate(2026, 2, 1));
    QVERIFY(!CalibrationHistory::isOverdue(serial, QDate(2026, 2, 1)));
    // The due day itself is not overdue; the day after is.
    QVERIFY(CalibrationHistory::isOverdue(serial, QDate(2026, 2, 2)));
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/calibration/intervalDays"), 30);
    // With a 30-day interval the due date is 2025-02-01 + 30 days = 2025-03-03.
    QCOMPARE(CalibrationHistory::dueDate(serial), QDate(2025, 3, 3));
}

// Everything a certificate must carry, in the run's words: issuer, number, customer and site,
// procedure, module identity and condition, dates, environment, results with U, TUR and
// verdict, the decision rule, traceability, signatory and scope.
void tst_QCalibrationRun::certificateContent()
{
    QCalibrationRun run = sampleRun(QDateTime(QDate(2026, 5, 4), QTime(10, 30, 15)));
    run.siteName = QStringLiteral("Plant 4/Boiler house");
    run.customer = QStringLiteral("Heat & Power");
    run.temperature = 22.5;
    run.humidity = 41;
    run.instrument.model = QStringLiteral("DMM 9");
    run.instrument.certificateNumber = QStringLiteral("K-123");
    run.instrument.accuracyPercent = 0.005;
    run.instrument.accuracyFloor = 0.0005;
    run.decisionRule = CalibrationUncertainty::Rule::GuardBand;
    run.auditRecords = {17, 18};
    run.certificateNumber = CalibrationHistory::certificateNumber(run);
    for (QCalibrationRun::Channel &c : run.channels) {
        for (QCalibrationRun::Point &p : c.points) {
            // As-found TUR is 0.016 / 0.005 = 3.2:1, under 4:1; as-left is 0.016 / 0.002 = 8.0:1.
            p.asFoundUncertainty = 0.005; // TUR 3.2:1
            p.asLeftUncertainty = 0.002;
        }
    }
    CalibrationHistory::Issuer issuer;
    issuer.organisation = QStringLiteral("Metrology Lab");
    issuer.signatoryName = QStringLiteral("B. Signer");
    issuer.signatoryFunction = QStringLiteral("Head of laboratory");
    issuer.procedureName = QStringLiteral("CP-420");
    issuer.procedureVersion = QStringLiteral("2");
    const QString html = QCalibrationCertificate::html(run, issuer, QDate(2026, 5, 5));
    for (const QString &text : {QStringLiteral("Metrology Lab"),
             QStringLiteral("CAL-25102320-20260504-102015"), QStringLiteral("Heat &amp; Power"),
             QStringLiteral("Plant 4/Boiler house"), QStringLiteral("CP-420, version 2"),
             QStringLiteral("100516008"), QStringLiteral("AI8-420"), QStringLiteral("25102320"),
             QStringLiteral("2.1.7"), QStringLiteral("151C361B"),
             QStringLiteral("out of tolerance"), QStringLiteral("2026-05-04 10:30:15"),
             QStringLiteral("2026-05-05"), QStringLiteral("22.5 °C"), QStringLiteral("41 % RH"),
             QStringLiteral("A. &lt;Tester&gt;"), QStringLiteral("Calibrator &amp; Co DMM 9"),
             QStringLiteral("CX-1"), QStringLiteral("K-123"), QStringLiteral("2027-03-01"),
             QStringLiteral("±0.1 % of span (±0.0160 mA)"), QStringLiteral("guard band w = U"),
             QStringLiteral("k = 2"), QStringLiteral("under 4:1"), QStringLiteral("records 17, 18"),
             QStringLiteral("B. Signer, Head of laboratory"),
             QStringLiteral("relate only to the item calibrated"),
             QStringLiteral("As found: fail. As left: pass.")})
        QVERIFY2(html.contains(text), qPrintable(text));
    // The raw technician name must appear only in its escaped form.
    QVERIFY(!html.contains(QStringLiteral("<Tester>")));
    // Headers wrap between words, never inside one.
    QVERIFY(html.contains(QStringLiteral("<th nowrap>As<br>found,<br>mA</th>")));
    QVERIFY(QCalibrationCertificate::numberLine(run).endsWith(run.certificateNumber));
    QCOMPARE(QCalibrationCertificate::pageLine(2, 3), QStringLiteral("Page 2 of 3"));

    const QVector<QStringList> rows = QCalibrationCertificate::rows(run);
    // Two channels with two points each give four rows.
    QCOMPARE(rows.size(), 4);
    // Guard band w = U = 0.005: an error of 0.020 lies between 0.011 and 0.021, conditional.
    QCOMPARE(rows.at(0),
        (QStringList {"1", "4.0000", "3.9800", "-0.0200", "0.0050", "<4:1 3.2:1", "conditional",
            "4.0000", "0.0000", "0.0020", "8.0:1", "pass"}));
    QCOMPARE(rows.at(3),
        (QStringList {"2", "20.0000", "20.0050", "0.0050", "0.0050", "<4:1 3.2:1", "pass",
            "19.9990", "-0.0010", "0.0020", "8.0:1", "pass"}));
    QCOMPARE(QCalibrationCertificate::columns().size(), rows.at(0).size());
    // The base file name uses the product code, the serial and the finish time 10:30:15.
    QCOMPARE(QCalibrationCertificate::baseFileName(run),
        QStringLiteral("calibration-100516008-25102320-20260504-103015"));
}

QTEST_GUILESS_MAIN(tst_QCalibrationRun)
#include "tst_qcalibrationrun.moc"
