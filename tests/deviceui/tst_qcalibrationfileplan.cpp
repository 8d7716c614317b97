#include "data/devicepagefixture.h"

#include "deviceui/qcalibrationfileplan.h"
#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qdevicewidget.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ParamType record(const QString &name, int type, int category, bool readOnly = false)
{
    ParamType r;
    r.name = name;
    r.type = type;
    r.dataType = category;
    r.readOnly = readOnly;
    r.index = 0x2100;
    r.subindex = 1;
    return r;
}

// A module without a page: a calibration point, a setting, a live value and a flag.
QCalibrationFilePlan smallPlan(const QVariantMap &identity, double point = 4.05, int depth = 8)
{
    const QList<ParamType> params {record("calibration/c0_p1", QMetaType::Float, 1),
        record("settings/filterDepth", QMetaType::UShort, 3),
        record("live/input1", QMetaType::Float, 2, true),
        record("settings/enable", QMetaType::Bool, 3)};
    QVector<QCalibrationFilePlan::Editor> editors = QCalibrationFilePlan::editorsFor(params);
    editors[0].value = point;
    editors[1].value = depth;
    editors[2].value = 12.5;
    editors[3].value = 2;
    return QCalibrationFilePlan(QStringLiteral("ai"), params, editors, identity);
}

QVariantMap identity(const QString &productCode, const QString &serial)
{
    return QCalibrationFilePlan::identityBlock(productCode, QStringLiteral("5"),
        QStringLiteral("/devices/127.0.0.1/5"),
        {{QStringLiteral("Manufacturer_SerialNum"), serial},
            {QStringLiteral("Manufacturer_DevName"), QStringLiteral("AI8-420")}});
}

} // namespace

// The calibration file of a module without its page: the editors a page would make, the
// export, and the import's identity checks and changes.
class tst_QCalibrationFilePlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editorsAsThePageMakesThem_data();
    void editorsAsThePageMakesThem();
    void importChecks_data();
    void importChecks();
    void changesOnlyWhatDiffers();
};

void tst_QCalibrationFilePlan::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_QCalibrationFilePlan::editorsAsThePageMakesThem_data()
{
    QTest::addColumn<QString>("baseName");
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    for (const QFileInfo &file : devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        QTest::newRow(qPrintable(file.baseName())) << file.baseName();
}

// What the command line assumes of a page's editors is what the page builds, for every
// description shipped; the page's file plan and the headless one save and take the same.
void tst_QCalibrationFilePlan::editorsAsThePageMakesThem()
{
    QFETCH(QString, baseName);
    const auto page = fixture::page(baseName);
    const QList<ParamType> params = page->params();
    QVERIFY(!params.isEmpty());
    const QVector<QCalibrationFilePlan::Editor> built = QCalibrationFile::editors(params);
    const QVector<QCalibrationFilePlan::Editor> assumed = QCalibrationFilePlan::editorsFor(params);
    QCOMPARE(assumed.size(), built.size());
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray where = params.at(i).name.toUtf8();
        QVERIFY2(assumed.at(i).present == built.at(i).present, where);
        QVERIFY2(assumed.at(i).button == built.at(i).button, where);
        // What an editor accepts matters where a file value may reach it.
        if (!QCalibrationFile::takesFileValues(params.at(i)))
            continue;
        QVERIFY2(assumed.at(i).kind == built.at(i).kind, where);
        if (built.at(i).kind == QCalibrationValues::WholeValue
            || built.at(i).kind == QCalibrationValues::RealValue) {
            QVERIFY2(qFuzzyCompare(assumed.at(i).minimum, built.at(i).minimum), where);
            QVERIFY2(qFuzzyCompare(assumed.at(i).maximum, built.at(i).maximum), where);
        }
    }
    const QString type = page->property("type").toString();
    const QCalibrationFilePlan headless(type, params, assumed);
    const QCalibrationFilePlan onPage = QCalibrationFile::plan(type, params);
    for (auto format : {QCalibrationValues::Ini, QCalibrationValues::Json}) {
        QCOMPARE(headless.values(format).keys(), onPage.values(format).keys());
        const auto a = headless.targets(format);
        const auto b = onPage.targets(format);
        for (int i = 0; i < a.size(); ++i) {
            QVERIFY2(a.at(i).required == b.at(i).required, qPrintable(a.at(i).name));
            QVERIFY2(a.at(i).writable == b.at(i).writable, qPrintable(a.at(i).name));
        }
    }
}

void tst_QCalibrationFilePlan::importChecks_data()
{
    QTest::addColumn<QString>("productCode");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("match");

    for (const QString suffix : {"json", "ini"}) {
        const QByteArray s = suffix.toLatin1();
        QTest::newRow("same unit " + s)
            << "5f5e0a8"
            << "251" << suffix << true << int(QCalibrationValues::SameUnit);
        QTest::newRow("other serial " + s)
            << "5f5e0a8"
            << "999" << suffix << true << int(QCalibrationValues::OtherSerial);
        QTest::newRow("other product " + s)
            << "5f5e10c"
            << "251" << suffix << false << int(QCalibrationValues::OtherProduct);
    }
}

// A file saved from one module, loaded into another: refused for another product, told for
// another unit.
void tst_QCalibrationFilePlan::importChecks()
{
    QFETCH(QString, productCode);
    QFETCH(QString, serial);
    QFETCH(QString, suffix);
    QFETCH(bool, accepted);
    QFETCH(int, match);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("module.") + suffix);
    QString error;
    QVERIFY2(smallPlan(identity(productCode, serial)).write(file, &error), qPrintable(error));

    const QCalibrationFilePlan module = smallPlan(identity(QStringLiteral("5f5e0a8"), "251"));
    QCalibrationFilePlan::Import import;
    QCOMPARE(
        module.prepareImport({file, dir.filePath(QStringLiteral("notes.txt"))}, &import, &error),
        accepted);
    QCOMPARE(int(import.match), match);
    if (!accepted) {
        QVERIFY(error.contains(productCode));
        QVERIFY(import.files.isEmpty());
    } else {
        // Files of other types are passed by.
        QCOMPARE(import.files, QStringList {file});
    }
}

void tst_QCalibrationFilePlan::changesOnlyWhatDiffers()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("module.json"));
    const QVariantMap same = identity(QStringLiteral("5f5e0a8"), "251");
    QVERIFY(smallPlan(same).write(file));

    // The module as saved: nothing to change, the live value never counts.
    QCalibrationFilePlan::Import import;
    QString error;
    QVERIFY(smallPlan(same).prepareImport({file}, &import, &error));
    QVERIFY(smallPlan(same).effectiveChanges(import, true).isEmpty());

    // A point and a setting changed on the module: both go back, the point only with the
    // calibration.
    const QCalibrationFilePlan changed = smallPlan(same, 4.1, 16);
    QVERIFY(changed.prepareImport({file}, &import, &error));
    QVector<QCalibrationValues::Change> changes = changed.effectiveChanges(import, true);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).name, QStringLiteral("c0_p1"));
    QCOMPARE(changes.at(0).value.toDouble(), 4.05);
    QCOMPARE(changes.at(1).name, QStringLiteral("filterDepth"));
    QCOMPARE(changes.at(1).value.toInt(), 8);
    changes = changed.effectiveChanges(import, false);
    QCOMPARE(changes.size(), 1);

    // A point outside the editor's range is refused as a whole.
    QVERIFY(smallPlan(same, 5.5).write(file));
    QVERIFY(!changed.prepareImport({file}, &import, &error));
    QVERIFY(error.contains(QStringLiteral("c0_p1")));
}

QTEST_MAIN(tst_QCalibrationFilePlan)
#include "tst_qcalibrationfileplan.moc"
