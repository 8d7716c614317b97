#include "calibration/qcalibrationhistory.h"
#include "deviceui/qcalibrationmath.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "calibration/ui/qcalibrationhistoryview.h"
#include "calibration/ui/qcalibrationmenu.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "calibration/ui/qcalibrationwizard.h"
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

#include <cstring>

namespace {

// The AI module holds the points 10511 / 52437 at power-up; its converter follows them. Node 3
// of the bus is one, but modules up to node 3 are not asked for their identity: the tests use a
// copy of it at node 13 (serial number 25102320 + 13). The AO module (node 7) drives output 2
// with code 16384.
constexpr int InputNode = 13;
constexpr int OutputNode = 7;
const QString InputSerial = QStringLiteral("25102333");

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
    void outputChannel_data();
    void outputChannel();

private:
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

void tst_QCalibrationWizard::outputChannel_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("cancelled at review") << false;
    QTest::newRow("completed") << true;
}

// An output driven to both points, the meter readings typed in: cancelled at the review it
// writes no calibration; completed it writes the page's gain and offset. Either way the
// output gets its previous code back.
void tst_QCalibrationWizard::outputChannel()
{
    QFETCH(bool, complete);
    WindowSession s;
    QVERIFY2(s.startSim(), qPrintable(s.sim.logText()));
    QVERIFY(s.open());
    QPointer<QCalibrationWizard> wizard
        = s.window->calibrationMenu()->openWizard(s.page(OutputNode));
    QVERIFY(wizard);
    wizard->setChannels({2});
    const int start = s.sim.logSize();
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::OutputWarningStep);
    QVERIFY2(!s.logged(QStringLiteral("node 7: write"), start), "driven before confirmation");

    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::MeasureStep);
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = AA 2A"), start)); // 4 mA
    QVERIFY(!wizard->advance()); // no meter value yet
    wizard->setMeterValue(4.02);
    QVERIFY(wizard->advance());
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = 54 D5"), start)); // 20 mA
    wizard->setMeterValue(19.9876);
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::ReviewStep);
    const CalibrationMath::OutputCoefficients k
        = CalibrationMath::outputCoefficients(4.02f, 19.9876f);
    const QCalibrationRun::Channel channel = wizard->run().channels.value(0);
    QCOMPARE(channel.newValues.value(QStringLiteral("c0_p2")).toFloat(), k.gain);
    QCOMPARE(channel.newValues.value(QStringLiteral("c1_p2")).toFloat(), k.offset);
    QVERIFY(!wizard->run().asFoundPasses()); // 4 mA is 0.02 mA off

    if (!complete) {
        wizard->reject();
        QTRY_VERIFY(!wizard);
        QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = 00 40"), start)); // restored
        QCOMPARE(s.sim.findLog(QStringLiteral("node 7: write 0x2100"), start), -1);
        const QList<QCalibrationRun> history = CalibrationHistory::runs(QStringLiteral("25106426"));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.at(0).outcome, QCalibrationRun::Cancelled);
        return;
    }

    const int written = s.sim.logSize();
    QVERIFY(wizard->advance()); // Write
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2100/4 = ") + floatBytes(k.gain), written));
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2100/5 = ") + floatBytes(k.offset), written));
    QCOMPARE(wizard->step(), QCalibrationWizard::MeasureStep);
    QVERIFY(wizard->isAsLeft());
    const int asLeft = s.sim.logSize();
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = AA 2A"), written));
    wizard->setMeterValue(4.0004);
    QVERIFY(wizard->advance());
    wizard->setMeterValue(19.9991);
    QVERIFY(wizard->advance());
    QCOMPARE(wizard->step(), QCalibrationWizard::SummaryStep);
    QVERIFY(s.logged(QStringLiteral("node 7: write 0x2200/2 = 00 40"), asLeft)); // restored
    const QCalibrationRun run = wizard->run();
    QVERIFY(run.asLeftPasses());
    QCOMPARE(run.outcome, QCalibrationRun::Completed);
    QCOMPARE(CalibrationHistory::runs(QStringLiteral("25106426")).size(), 1);
    wizard->reject(); // closing the summary changes nothing more
    QTRY_VERIFY(!wizard);
    QCOMPARE(CalibrationHistory::runs(QStringLiteral("25106426")).size(), 1);
}

QTEST_MAIN(tst_QCalibrationWizard)
#include "tst_qcalibrationwizard.moc"
