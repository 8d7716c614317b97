#include "calibration/qaudittrail.h"
#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "calibration/ui/qcalibrationhistoryview.h"
#include "calibration/ui/qcalibrationmenu.h"
#include "calibration/ui/qcalibrationwizard.h"
#include "deviceui/qcalibrationmath.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include "../plclink/enginesim.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// The AI module holds the points 10511 / 52437 at power-up; its converter follows them. Node 3
// of the bus is one, but modules up to node 3 are not asked for their identity: the tests use a
// copy of it at node 13 (serial number 25102320 + 13). The AO module (node 7) drives output 2
// with code 16384.
constexpr int InputNode = 13;
constexpr int OutputNode = 7;
const QString InputSerial = QStringLiteral("25102333");
const QString OutputSerial = QStringLiteral("25106426");

QByteArray unzipMember(const QString &archive, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

QString floatBytes(float value)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4); // little-endian host
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

// A session with a device window against the simulator, scanned and idle.
struct WindowSession
{
    PlcSimProcess sim;
    TavrixConf link;
    QPushButton login;
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    QPointer<QConnectionObject> engine;
    QDeviceWindowDelegate *screen = nullptr;
    QPointer<QConnectMain> window;

    bool startSim()
    {
        quint16 busPort = 0;
        if (!::startSim(sim, link, &busPort))
            return false;
        engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
        engine->setStackWait(300);
        engine->setScanDelay(300);
        engine->setBusPort(busPort);
        engine->setSession(
            QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
        return true;
    }
    // Opens the session with a copy of module 3 at node 13 and the simulator commands given.
    bool open(const QStringList &commands = {})
    {
        sim.command(QStringLiteral("add 13 3"));
        for (const QString &command : commands)
            sim.command(command);
        if (!sim.sync())
            return false;
        screen = new QDeviceWindowDelegate(engine);
        engine->connect();
        window = screen->window();
        if (!window)
            return false;
        return QTest::qWaitFor(
            [&] { return window->pageCount() == 4 && !window->busyNote(); }, 30000);
    }
    QDeviceWidget *page(int node) const { return screen->pages(node).value(0); }
    QString tabText(QDeviceWidget *page) const
    {
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(page))
                return tabs->tabText(i);
        }
        return QString();
    }
    // The current an output gives now, as the simulator's model has it (mA).
    double outputCurrent(int node, int channel)
    {
        const int from = sim.logSize();
        sim.command(QStringLiteral("output %1 %2").arg(node).arg(channel));
        const QRegularExpression line(
            QStringLiteral("node %1 output %2 code \\d+ gives (\\S+) mA").arg(node).arg(channel));
        const int at = sim.waitForLogLine(line, from);
        return at < 0 ? qQNaN() : line.match(sim.log().at(at)).captured(1).toDouble();
    }
    // The bytes an object holds ("00 00 80 3F"), from the simulator.
    QString objectBytes(int node, const QString &object)
    {
        const int from = sim.logSize();
        sim.command(QStringLiteral("get %1 %2").arg(node).arg(object));
        const QRegularExpression line(QStringLiteral("object (\\S+) holds (.*)$"));
        const int at = sim.waitForLogLine(line, from);
        return at < 0 ? QString() : line.match(sim.log().at(at)).captured(2).trimmed();
    }
    // Outputs: types what the reference meter shows for the driven output into the wizard.
    bool readMeter(QCalibrationWizard *wizard, int channel)
    {
        const double current = outputCurrent(OutputNode, channel);
        wizard->setMeterText(QLocale().toString(current, 'f', 5));
        return std::isfinite(current) && wizard->meterHint().isEmpty();
    }
    // Whether the simulator logged a line containing text since line `from`, checked after
    // everything sent so far was carried out.
    bool logged(const QString &text, int from)
    {
        return sim.sync() && sim.findLog(text, from) >= 0;
    }
};

} // namespace

class tst_QCalibrationWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void inputChannel();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void outputPointsAndInput();
    void outputCalibratedTwice();
    void outputCancelAfterWrite();
    void outputFailedWriteRestored_data();
    void outputFailedWriteRestored();

private:
    QCalibrationWizard *startOutput(WindowSession &s);
    bool measureOutput(WindowSession &s, QCalibrationWizard *wizard);
    // Drives a measuring step of an input: feeds the current and waits for a stable reading
    // of the expected code.
    bool captureAt(WindowSession &s, QCalibrationWizard *wizard, double milliampere, double code);

    QTemporaryDir m_dir;
};

void tst_QCalibrationWizard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QCalibrationPrompts::setTestMode(true);
    QPropertyService::instance();
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
}

void tst_QCalibrationWizard::init()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    CalibrationHistory::setDirectory(
        m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction())
            + QString::fromLatin1(QTest::currentDataTag())));
    QAuditTrail::setFileName(QString()); // beside the history
}

bool tst_QCalibrationWizard::captureAt(
    WindowSession &s, QCalibrationWizard *wizard, double milliampere, double code)
{
    s.sim.command(QStringLiteral("input %1 1 %2").arg(InputNode).arg(milliampere));
    if (!s.sim.sync())
        return false;
    // Readings of the previous current may still be in the window: wait for the new one.
    return QTest::qWaitFor(
        [&] { return wizard->isStable() && qAbs(wizard->liveMean() - code) < 0.5; }, 30000);
}

// An input channel calibrated against currents fed by the simulator: the as-found error with
// the module's present points, the new points written through the unlock, and the as-left
// reading with them; the run lands in the history and on the certificate.
void tst_QCalibrationWizard::inputChannel()
{
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    // The module's present 4 mA point is off by 89 codes from its converter.
    // Calibrated last 400 days ago: past its due date.
    QCalibrationRun last;
    last.outcome = QCalibrationRun::Completed;
    last.identity.insert(QStringLiteral("serialNumber"), InputSerial);
    last.finished = QDateTime::currentDateTime().addDays(-400);
    QCalibrationRun::Channel lastChannel;
    lastChannel.channel = 1;
    lastChannel.points = {QCalibrationRun::Point {4, 4.004}, QCalibrationRun::Point {20, 19.998}};
    last.channels = {lastChannel};
    QVERIFY(CalibrationHistory::append(last));
    QVERIFY(s.open({QStringLiteral("set 13 0x2100 2 10600")}));
    QDeviceWidget *page = s.page(InputNode);
    QVERIFY(page);
    QVERIFY2(s.tabText(page).endsWith(QStringLiteral(" - overdue")), qPrintable(s.tabText(page)));
    QVERIFY(!s.tabText(s.page(OutputNode)).contains(QStringLiteral("overdue")));

    // Reachable from the Data menu and the page.
    QMenu *data = s.window->findChild<QMenu *>(QStringLiteral("menuData"));
    QVERIFY(data && data->actions().contains(s.window->calibrationMenu()->wizardAction()));
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("calibrationWizardButton")));

    QPointer<QCalibrationWizard> wizard = s.window->calibrationMenu()->openWizard(page);
    QVERIFY(wizard);
    QCOMPARE(wizard->step(), QCalibrationWizard::SetupStep);
    QCOMPARE(wizard->availableChannels(), (QList<int> {1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(wizard->run().technician, QStringLiteral("user")); // the session user
    QCOMPARE(wizard->run().tolerancePercent, 0.1);
    wizard->setChannels({1});
    wizard->setTechnician(QStringLiteral("I. Tester"));
    wizard->setInstrument(
        {QStringLiteral("Calibrator"), QStringLiteral("CX-1"), QDate(2027, 1, 31)});
    wizard->setStabilityWindow(1000);
    wizard->setSamplePeriod(100);
    s.sim.command(QStringLiteral("input 13 1 4"));
    QVERIFY(s.sim.sync());
    const int start = s.sim.logSize();

    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::MeasureStep);
    QCOMPARE(wizard->measuredChannel(), 1);
    QCOMPARE(wizard->measuredNominal(), 4.0);
    QVERIFY(captureAt(s, wizard, 4, 10511));
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->measuredNominal(), 20.0);
    // Still 4 mA at the 20 mA step: steady, but refused with what it sees.
    QTRY_VERIFY(wizard->isStable());
    QVERIFY(!wizard->advance());
    QVERIFY2(wizard->problem().contains(QStringLiteral("20.0000")), qPrintable(wizard->problem()));
    QCOMPARE(wizard->measuredNominal(), 20.0);
    QVERIFY(captureAt(s, wizard, 20, 52437));
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::ReviewStep);

    QCalibrationRun run = wizard->run();
    QCOMPARE(run.channels.size(), 1);
    const QCalibrationRun::Channel &found = run.channels.at(0);
    QCOMPARE(found.oldValues.value(QStringLiteral("ch0_point1")).toInt(), 10600);
    QCOMPARE(found.newValues.value(QStringLiteral("ch0_point1")).toInt(), 10511);
    QCOMPARE(found.newValues.value(QStringLiteral("ch1_point1")).toInt(), 52437);
    const double expectedLow = CalibrationMath::inputCurrent(10511, 10600, 52437);
    QVERIFY(qAbs(found.points.at(0).asFound - expectedLow) < 1e-6);
    QVERIFY(qAbs(found.points.at(0).asFoundError() - (-0.0340)) < 1e-4);
    QVERIFY(qAbs(found.points.at(1).asFoundError()) < 1e-6);
    QVERIFY(!run.asFoundPasses());
    QVERIFY2(!s.logged(QStringLiteral("node 13: write"), start), "written before Write");

    // Write: unlock, both points, read back; then the as-left measurement.
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::MeasureStep);
    QVERIFY(wizard->isAsLeft());
    QVERIFY(s.logged(QStringLiteral("node 13: calibration object 0x2100 unlocked"), start));
    QVERIFY(s.logged(QStringLiteral("node 13: write 0x2100/2 = 0F 29"), start));
    QVERIFY(s.logged(QStringLiteral("node 13: write 0x2100/3 = D5 CC"), start));
    QVERIFY(captureAt(s, wizard, 4, 10511));
    QVERIFY(wizard->advance());
    QVERIFY(captureAt(s, wizard, 20, 52437));
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::SummaryStep);

    run = wizard->run();
    QCOMPARE(run.outcome, QCalibrationRun::Completed);
    QVERIFY(qAbs(run.channels.at(0).points.at(0).asLeftError()) < 1e-4);
    QVERIFY(qAbs(run.channels.at(0).points.at(1).asLeftError()) < 1e-4);
    QVERIFY(run.asLeftPasses());
    QCOMPARE(run.identity.value(QStringLiteral("serialNumber")).toString(), InputSerial);

    // History and due date.
    const QList<QCalibrationRun> history = CalibrationHistory::runs(InputSerial);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.last().toJson(), run.toJson());
    QCOMPARE(CalibrationHistory::dueDate(InputSerial), QDate::currentDate().addDays(365));
    QCalibrationHistoryView view(InputSerial, page->moduleLabel());
    QCOMPARE(view.runs().size(), 2);
    QVERIFY(view.dueText().contains(QDate::currentDate().addDays(365).toString(Qt::ISODate)));
    QCOMPARE(CalibrationHistory::lastInstrument().serial, QStringLiteral("CX-1"));

    // The certificate as a workbook and as PDF.
    const QString xlsx = m_dir.filePath(QStringLiteral("certificate.xlsx"));
    QString error;
    QVERIFY2(CalibrationCertificateWriter::writeXlsx(run, xlsx, &error), qPrintable(error));
    const QString strings
        = QString::fromUtf8(unzipMember(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    const QString sheet
        = QString::fromUtf8(unzipMember(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    for (const QString &text :
        {QStringLiteral("Calibration certificate"), InputSerial, QStringLiteral("AI8-420"),
            QStringLiteral("I. Tester"), QStringLiteral("CX-1"), QStringLiteral("fail"),
            QStringLiteral("pass"), QStringLiteral("As found: fail. As left: pass.")})
        QVERIFY2(strings.contains(text), qPrintable(text));
    QVERIFY2(sheet.contains(QStringLiteral("<v>-0.034</v>")), qPrintable(sheet)); // as-found error
    const QString pdf = m_dir.filePath(QStringLiteral("certificate.pdf"));
    QVERIFY2(CalibrationCertificateWriter::writePdf(run, pdf, &error), qPrintable(error));
    QFile pdfFile(pdf);
    QVERIFY(pdfFile.open(QIODevice::ReadOnly));
    QVERIFY(pdfFile.read(5) == "%PDF-");
    QVERIFY(!CalibrationCertificateWriter::writePdf(
        run, m_dir.filePath(QStringLiteral("missing/x.pdf")), &error));

    QVERIFY(wizard->advance()); // Close
    QTRY_VERIFY(!wizard);
    QVERIFY2(!s.tabText(page).contains(QStringLiteral("overdue")), qPrintable(s.tabText(page)));
}

void tst_QCalibrationWizard::cancelWritesNothing_data()
{
    QTest::addColumn<int>("captures"); // points captured before Cancel
    QTest::newRow("at set-up") << -1;
    QTest::newRow("while measuring") << 1;
    QTest::newRow("at review") << 2;
}

// However far the wizard got before Write, Cancel leaves the module as it was.
void tst_QCalibrationWizard::cancelWritesNothing()
{
    QFETCH(int, captures);
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QVERIFY(s.open());
    QPointer<QCalibrationWizard> wizard
        = s.window->calibrationMenu()->openWizard(s.page(InputNode));
    QVERIFY(wizard);
    wizard->setChannels({1});
    wizard->setStabilityWindow(800);
    wizard->setSamplePeriod(100);
    const int start = s.sim.logSize();
    if (captures >= 0)
        QVERIFY(wizard->advance());
    const double codes[] = {10511, 52437};
    for (int i = 0; i < captures; ++i) {
        QVERIFY(captureAt(s, wizard, i == 0 ? 4 : 20, codes[i]));
        QVERIFY(wizard->advance());
    }
    if (captures == 2)
        QCOMPARE(wizard->step(), QCalibrationWizard::ReviewStep);
    wizard->reject();
    QTRY_VERIFY(!wizard);
    // Later reads still go on; no download reached the module.
    QVERIFY(s.sim.sync());
    QCOMPARE(s.sim.findLog(QStringLiteral("node 13: write"), start), -1);
    QCOMPARE(s.sim.findLog(QStringLiteral("unlocked"), start), -1);
    // What was measured is kept, as a cancelled run that does not count as a calibration.
    const QList<QCalibrationRun> history = CalibrationHistory::runs(InputSerial);
    QCOMPARE(history.size(), captures > 0 ? 1 : 0);
    if (captures > 0) {
        QCOMPARE(history.at(0).outcome, QCalibrationRun::Cancelled);
        QVERIFY(qAbs(history.at(0).channels.at(0).points.at(0).asFound - 4.0) < 1e-6);
        QVERIFY(history.at(0).channels.at(0).newValues.isEmpty() || captures == 2);
    }
    QVERIFY(!CalibrationHistory::dueDate(InputSerial).isValid());
}

// Opens the wizard of output 2 and drives it through set-up and the warning.
QCalibrationWizard *tst_QCalibrationWizard::startOutput(WindowSession &s)
{
    QCalibrationWizard *wizard = s.window->calibrationMenu()->openWizard(s.page(OutputNode));
    if (!wizard)
        return nullptr;
    wizard->setChannels({2});
    wizard->setInstrument({QStringLiteral("Meter"), QStringLiteral("DM-7"), QDate(2099, 1, 1),
        QStringLiteral("DMM 9"), QStringLiteral("K-123"), 0.005, 0.0005});
    wizard->setEnvironment(22.5, 41);
    if (!wizard->advance() || wizard->step() != QCalibrationWizard::OutputWarningStep
        || !wizard->advance() || wizard->step() != QCalibrationWizard::MeasureStep)
        return nullptr;
    return wizard;
}

// Both points of the output: the meter reading typed in as the simulator's model gives it.
bool tst_QCalibrationWizard::measureOutput(WindowSession &s, QCalibrationWizard *wizard)
{
    for (int point = 0; point < 2; ++point) {
        if (wizard->step() != QCalibrationWizard::MeasureStep || !s.readMeter(wizard, 2)
            || !wizard->advance())
            return false;
    }
    return true;
}

// The output is driven with code 10922 and its reading compared with the 3.99982 mA that code
// gives; an impossible reading is refused with a hint; a Russian decimal comma is taken.
void tst_QCalibrationWizard::outputPointsAndInput()
{
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QVERIFY(s.open());
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QPointer<QCalibrationWizard> wizard = startOutput(s);
    QVERIFY(wizard);
    const int start = 0;
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = AA 2A"), start)); // code 10922
    QCOMPARE(wizard->measuredNominal(), 10922 / CalibrationMath::DacPerMilliampere);
    wizard->setMeterText(QStringLiteral("4.0.3"));
    QVERIFY(!wizard->meterHint().isEmpty());
    QVERIFY(!wizard->advance());
    wizard->setMeterText(QStringLiteral("14,0"));
    QVERIFY(wizard->meterHint().isEmpty());
    QVERIFY(!wizard->advance()); // 10 mA away from the point
    QVERIFY2(wizard->problem().contains(QStringLiteral("14")), qPrintable(wizard->problem()));
    QCOMPARE(wizard->measuredNominal(), 10922 / CalibrationMath::DacPerMilliampere);
    wizard->setMeterText(QStringLiteral("3,99982"));
    QLocale::setDefault(before);
    QVERIFY(wizard->meterHint().isEmpty()); // a decimal comma also on a C locale (Russian UI)
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->run().channels.at(0).points.at(0).asFound, 3.99982);
    QVERIFY(qAbs(wizard->run().channels.at(0).points.at(0).asFoundError()) < 1e-5);

    // Cancelled at the review: no calibration written, the output gets its code back.
    wizard->setMeterValue(20.0);
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::ReviewStep);
    wizard->reject();
    QTRY_VERIFY(!wizard);
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = 00 40"), start)); // restored
    QCOMPARE(s.sim.findLog(QStringLiteral("node 7: write 0x2100"), start), -1);
    const QList<QCalibrationRun> history = CalibrationHistory::runs(OutputSerial);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).outcome, QCalibrationRun::Cancelled);
    QVERIFY(!history.at(0).written);
}

// A module whose output is off (gain 1.002 and offset 100 where its converter wants 0.9981 and
// 4.0) calibrated twice in a row: both runs end with the coefficients that make it right. The
// first run keeps the coefficients it replaced; they can be written back from the history.
void tst_QCalibrationWizard::outputCalibratedTwice()
{
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QVERIFY(s.open({QStringLiteral("set 7 0x2100 4 1.002"), QStringLiteral("set 7 0x2100 5 100")}));
    for (int round = 0; round < 2; ++round) {
        QPointer<QCalibrationWizard> wizard = startOutput(s);
        QVERIFY(wizard);
        QVERIFY(measureOutput(s, wizard));
        QCOMPARE(wizard->step(), QCalibrationWizard::ReviewStep);
        const QCalibrationRun::Channel found = wizard->run().channels.at(0);
        if (round == 0) {
            QCOMPARE(found.oldValues.value(QStringLiteral("c0_p2")).toFloat(), 1.002f);
            QCOMPARE(found.oldValues.value(QStringLiteral("c1_p2")).toFloat(), 100.0f);
            QVERIFY(!wizard->run().asFoundPasses());
        }
        const double gain = found.newValues.value(QStringLiteral("c0_p2")).toDouble();
        const double offset = found.newValues.value(QStringLiteral("c1_p2")).toDouble();
        QVERIFY2(qAbs(gain - 0.9981) < 2e-5, qPrintable(QString::number(gain, 'g', 9)));
        QVERIFY2(qAbs(offset - 4.0) < 0.2, qPrintable(QString::number(offset, 'g', 9)));
        QVERIFY(wizard->advance()); // Write
        QVERIFY(wizard->isAsLeft());
        QVERIFY(measureOutput(s, wizard));
        QCOMPARE(wizard->step(), QCalibrationWizard::SummaryStep);
        QVERIFY(wizard->run().asLeftPasses());
        QVERIFY(!wizard->run().auditRecords.isEmpty());
        wizard->advance(); // Close
        QTRY_VERIFY(!wizard);
    }
    QVERIFY(
        qAbs(s.outputCurrent(OutputNode, 2) - 16384 / CalibrationMath::DacPerMilliampere) < 1e-4);

    const QList<QCalibrationRun> history = CalibrationHistory::runs(OutputSerial);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(1).outcome, QCalibrationRun::Completed);
    QCOMPARE(CalibrationHistory::dueDate(OutputSerial), QDate::currentDate().addDays(365));
    const int start = s.sim.logSize();
    QVERIFY(s.window->calibrationMenu()->restoreRun(s.page(OutputNode), history.at(0)));
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2100/5 = ") + floatBytes(100.0f), start));
    QCOMPARE(s.objectBytes(OutputNode, QStringLiteral("0x2100 4")), floatBytes(1.002f));
    QCOMPARE(s.objectBytes(OutputNode, QStringLiteral("0x2100 5")), floatBytes(100.0f));

    // Every write of the session is in the audit trail, the chain intact.
    const QList<QAuditTrail::Record> trail = QAuditTrail::records();
    QVERIFY(trail.size() >= 10);
    const QAuditTrail::Record last = trail.last();
    QCOMPARE(last.node, OutputNode);
    QCOMPARE(last.site, QStringLiteral("Lab/Sim"));
    QVERIFY2(last.source.startsWith(QStringLiteral("restore of run CAL-25106426-")),
        qPrintable(last.source));
    QVERIFY(QAuditTrail::verify().intact);
    QCalibrationHistoryView view(OutputSerial, QStringLiteral("ao 7"));
    QVERIFY(view.verifyAuditTrail().contains(QString::number(trail.size())));
}

// A cancel after Write is recorded as cancelled (written, as left incomplete) and leaves the
// due date where the last real calibration put it.
void tst_QCalibrationWizard::outputCancelAfterWrite()
{
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QCalibrationRun earlier;
    earlier.outcome = QCalibrationRun::Completed;
    earlier.identity.insert(QStringLiteral("serialNumber"), OutputSerial);
    earlier.finished = QDateTime::currentDateTime().addDays(-100);
    QVERIFY(CalibrationHistory::append(earlier));
    const QDate due = CalibrationHistory::dueDate(OutputSerial);
    QVERIFY(s.open({QStringLiteral("set 7 0x2100 5 100")}));
    // A reference past its due date is not taken without a reason, which the run then keeps.
    QPointer<QCalibrationWizard> wizard
        = s.window->calibrationMenu()->openWizard(s.page(OutputNode));
    QVERIFY(wizard);
    wizard->setChannels({2});
    wizard->setInstrument({QStringLiteral("Old meter"), QStringLiteral("OM-1"),
        QDate::currentDate().addDays(-3), QString(), QStringLiteral("K-9"), 0.01, 0.001});
    QVERIFY(!wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::SetupStep);
    QVERIFY2(wizard->problem().contains(QDate::currentDate().addDays(-3).toString(Qt::ISODate)),
        qPrintable(wizard->problem()));
    wizard->setOverdueReason(QStringLiteral("the only meter on site"));
    QVERIFY(wizard->advance());
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::MeasureStep);
    QCOMPARE(wizard->run().instrument.overdueReason, QStringLiteral("the only meter on site"));
    QCOMPARE(CalibrationHistory::instruments().value(0).serial, QStringLiteral("OM-1"));
    QVERIFY(measureOutput(s, wizard));
    QVERIFY(wizard->advance()); // Write
    QVERIFY(s.readMeter(wizard, 2));
    QVERIFY(wizard->advance()); // one as-left point
    wizard->reject();
    QTRY_VERIFY(!wizard);
    const QList<QCalibrationRun> history = CalibrationHistory::runs(OutputSerial);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.last().outcome, QCalibrationRun::Cancelled);
    QVERIFY(history.last().written);
    QVERIFY(!history.last().asLeftComplete());
    QVERIFY(QCalibrationCertificate::summary(history.last())
                .endsWith(QCalibrationCertificate::tr("incomplete") + QLatin1Char('.')));
    QCOMPARE(CalibrationHistory::dueDate(OutputSerial), due);
}

void tst_QCalibrationWizard::outputFailedWriteRestored_data()
{
    QTest::addColumn<QStringList>("timing");
    QTest::newRow("fast bus") << QStringList();
    QTest::newRow("slow module, repeated lines")
        << QStringList {QStringLiteral("delay 40 20 7"), QStringLiteral("dup 30")};
}

// The module refuses the second value of the write: the wizard offers the values it held
// before, shows them, and restoring leaves the module byte for byte as it was.
void tst_QCalibrationWizard::outputFailedWriteRestored()
{
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QFETCH(QStringList, timing);
    QVERIFY(s.open(
        QStringList {QStringLiteral("set 7 0x2100 4 1.002"), QStringLiteral("set 7 0x2100 5 100")}
        + timing));
    const QString gainBefore = s.objectBytes(OutputNode, QStringLiteral("0x2100 4"));
    const QString offsetBefore = s.objectBytes(OutputNode, QStringLiteral("0x2100 5"));
    QCOMPARE(offsetBefore, floatBytes(100.0f));
    QPointer<QCalibrationWizard> wizard = startOutput(s);
    QVERIFY(wizard);
    QVERIFY(measureOutput(s, wizard));
    s.sim.command(QStringLiteral("refuse-write 7 0x2100 5"));
    QVERIFY(s.sim.sync());
    const int start = s.sim.logSize();
    QVERIFY(!wizard->advance()); // Write
    QCOMPARE(wizard->step(), QCalibrationWizard::RestoreStep);
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2100/4"), start)); // the gain went in
    QVERIFY(s.objectBytes(OutputNode, QStringLiteral("0x2100 4")) != gainBefore);
    const QString preview = wizard->restorePreview().join(QLatin1Char('\n'));
    QVERIFY2(preview.contains(QStringLiteral("c1_p2: 100")), qPrintable(preview));
    QVERIFY(wizard->advance()); // Restore
    QCOMPARE(wizard->step(), QCalibrationWizard::SummaryStep);
    QCOMPARE(s.objectBytes(OutputNode, QStringLiteral("0x2100 4")), gainBefore);
    QCOMPARE(s.objectBytes(OutputNode, QStringLiteral("0x2100 5")), offsetBefore);
    const QCalibrationRun run = CalibrationHistory::runs(OutputSerial).value(0);
    QCOMPARE(run.outcome, QCalibrationRun::WriteFailed);
    QVERIFY(run.notes.join(QLatin1Char('\n')).contains(QStringLiteral("restored")));
    // The refused write is in the trail with the module's answer and the value it held.
    bool refused = false;
    for (const QAuditTrail::Record &r : QAuditTrail::records())
        refused = refused
            || (r.subindex == 5 && r.node == OutputNode && r.result != "acknowledged"
                && r.oldValue.compare(offsetBefore, Qt::CaseInsensitive) == 0);
    QVERIFY(refused);
    wizard->advance();
    QTRY_VERIFY(!wizard);
}

QTEST_MAIN(tst_QCalibrationWizard)
#include "tst_qcalibrationwizard.moc"
