#include "data/devicepagefixture.h"

#include "deviceui/qcalibrationfile.h"
#include "deviceui/qdevicewidget.h"
#include "deviceui/qinputwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// Values that differ from a freshly built page, by editor name.
QVariantMap aoValues()
{
    return QVariantMap {{QStringLiteral("c0_p1"), 4.1}, {QStringLiteral("c1_p1"), 19.95},
        {QStringLiteral("c0_p8"), 3.9}, {QStringLiteral("output2"), 1234},
        {QStringLiteral("filterDepth"), 16}, {QStringLiteral("zeroTrim"), -5},
        {QStringLiteral("supplyOk"), 1}};
}

void apply(QDeviceWidget *page, const QVariantMap &values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QVERIFY(QCalibrationFile::setEditorValue(page->editor(it.key()), it.value()));
}

QVariantMap snapshot(QDeviceWidget *page)
{
    QVariantMap values;
    for (const ParamType &record : page->params()) {
        if (record.widget)
            values.insert(
                record.widget->objectName(), QCalibrationFile::editorValue(record.widget));
    }
    return values;
}

bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the modal dialogs that come up while it lives: a file dialog gets the
// next of `files` (an empty name cancels it); a message box is noted and closed.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(const QStringList &files)
        : m_files(files)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        m_timer.start(10);
    }

    QStringList messages;
    // Called once for every new file dialog, before it is answered.
    std::function<void()> onDialog;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (!dialog->isVisible())
                return;
            // A dialog still open after an answer gets the same answer again, a few times.
            if (dialog != m_dialog) {
                m_dialog = dialog;
                m_file = m_files.isEmpty() ? QString() : m_files.takeFirst();
                m_tries = 0;
                if (onDialog)
                    onDialog();
            }
            if (m_file.isEmpty() || ++m_tries > 50) {
                dialog->reject();
            } else {
                dialog->selectFile(m_file);
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(m_file);
                // Queued: a message box the dialog may open must find this timer free.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages << box->windowTitle() + QLatin1String(": ") + box->text();
            box->done(QMessageBox::Ok);
        }
    }

    QStringList m_files;
    QPointer<QFileDialog> m_dialog;
    QString m_file;
    int m_tries = 0;
    QTimer m_timer;
};

} // namespace

class tst_CalibrationFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void filters();
    void roundTrip_data();
    void roundTrip();
    void aoIniHoldsOnlyCalibration();
    void foreignTypeChangesNothing_data();
    void foreignTypeChangesNothing();
    void malformedJson();
    void hostileFiles_data();
    void hostileFiles();
    void usableValues_data();
    void usableValues();
    void dialogs();
    void pageGoneDuringDialog();
    void pageGoneDuringImport();
    void otherSuffixIgnored();
    void reExportReplacesContent();
    void severalFiles();

private:
    QTemporaryDir m_dir;
};

void tst_CalibrationFiles::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void tst_CalibrationFiles::init()
{
    for (const QString &entry : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(entry));
}

void tst_CalibrationFiles::filters()
{
    QCOMPARE(QCalibrationFile::exportFilters(),
        QStringLiteral(
            "INI file (*.ini);;Configuration file(*.conf);;JavaScript Object Notation (*.json)"));
    QVERIFY(QCalibrationFile::importFilters().startsWith(
        QStringLiteral("All files (*.ini *.conf *.json);;INI file")));
    QCOMPARE(QCalibrationFile::format(QStringLiteral("/x/a.b.JSON")), QCalibrationFile::Json);
    QCOMPARE(QCalibrationFile::format(QStringLiteral("a.conf")), QCalibrationFile::Conf);
    QCOMPARE(QCalibrationFile::format(QStringLiteral("ini")), QCalibrationFile::Unsupported);
    QCOMPARE(QCalibrationFile::format(QString()), QCalibrationFile::Unsupported);
}

void tst_CalibrationFiles::roundTrip_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QVariantMap>("values");

    const QVariantMap outputs {{QStringLiteral("q1"), 2}, {QStringLiteral("q6"), 2}};
    QTest::newRow("ao json") << "ao8-100514008"
                             << "ao.json" << aoValues();
    QTest::newRow("do ini") << "do8-100512008"
                            << "do.ini" << outputs;
    QTest::newRow("do conf") << "do8-100512008"
                             << "do.conf" << outputs;
    QTest::newRow("do json") << "do8-100512008"
                             << "do.json" << outputs;
}

void tst_CalibrationFiles::roundTrip()
{
    QFETCH(QString, device);
    QFETCH(QString, fileName);
    QFETCH(QVariantMap, values);

    const QString path = m_dir.filePath(fileName);
    auto source = fixture::page(device);
    apply(source.get(), values);
    const QVariantMap saved = snapshot(source.get());
    QVERIFY(source->exportToFile(path));

    auto target = fixture::page(device, 6);
    QVERIFY(snapshot(target.get()) != saved);
    QVERIFY2(target->importData(QStringList {path}), qPrintable(target->lastError()));
    QVERIFY(target->lastError().isEmpty());
    const QVariantMap loaded = snapshot(target.get());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QCOMPARE(loaded.value(it.key()).toDouble(), saved.value(it.key()).toDouble());
    // The loaded values wait for Write as pending changes.
    QVERIFY(target->hasPendingChanges());

    if (fileName.endsWith(QLatin1String(".json"))) {
        const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
        QCOMPARE(root.keys(), QStringList {target->property("type").toString()});
        QVERIFY(readAll(path).contains("\n    \""));
    } else {
        QSettings settings(path,
            fileName.endsWith(QLatin1String(".ini")) ? QSettings::IniFormat
                                                     : QSettings::NativeFormat);
        QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("do")});
        settings.beginGroup(QStringLiteral("do"));
        QCOMPARE(settings.childKeys().size(), 8);
    }
}

void tst_CalibrationFiles::aoIniHoldsOnlyCalibration()
{
    const QString path = m_dir.filePath(QStringLiteral("ao.ini"));
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    apply(page.get(), aoValues());
    QVERIFY(page->exportToFile(path));

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ao"));
    QStringList keys = settings.childKeys();
    keys.sort();
    // Every path containing "calibration": the calibration folder and
    // service/info/calibrationCount.
    QStringList expected = page->names(1) << QStringLiteral("calibrationCount");
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(settings.value(QStringLiteral("c1_p1")).toDouble(), 19.95);

    // Loading it back stops at the first editor that is no calibration parameter;
    // the calibration editors before it are filled.
    auto target = fixture::page(QStringLiteral("ao8-100514008"), 6);
    QVERIFY(!target->importData(QStringList {path}));
    QCOMPARE(target->lastError(),
        QStringLiteral("Incorrect information for import into the current module"));
    QCOMPARE(
        qobject_cast<QDoubleSpinBox *>(target->editor(QStringLiteral("c1_p1")))->value(), 19.95);
}

void tst_CalibrationFiles::foreignTypeChangesNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("json of an ai module")
        << "ai.json" << QByteArray("{\"ai\": {\"c0_p1\": 4.2, \"filterDepth\": 3}}");
    QTest::newRow("json, type member no object") << "ao.json" << QByteArray("{\"ao\": 5}");
    QTest::newRow("ini of an ai module")
        << "ai.ini" << QByteArray("[ai]\nc0_p1=4.2\nfilterDepth=3\n");
    QTest::newRow("missing ini") << "missing.ini" << QByteArray();
}

void tst_CalibrationFiles::foreignTypeChangesNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    const QString path = m_dir.filePath(fileName);
    if (!content.isEmpty()) {
        QVERIFY(writeFile(path, content));
    }
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    apply(page.get(), aoValues());
    page->clearPendingChanges();
    const QVariantMap before = snapshot(page.get());

    QVERIFY(!page->importData(QStringList {path}));
    QCOMPARE(page->lastError(),
        QStringLiteral("Incorrect information for import into the current module"));
    QCOMPARE(snapshot(page.get()), before);
    QVERIFY(!page->hasPendingChanges());
}

void tst_CalibrationFiles::malformedJson()
{
    const QString path = m_dir.filePath(QStringLiteral("bad.json"));
    QVERIFY(writeFile(path, "{\"ao\": {\"c0_p1\": 4.2,"));

    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY(page->lastError().startsWith(
        QStringLiteral("Incorrect information for import into the current module:\n")));
    QVERIFY(page->lastError().size() > 60);

    // A JSON file that does not name every editor fails at the first one missing.
    QVERIFY(writeFile(path, "{\"ao\": {\"c0_p1\": 4.2}}"));
    QVERIFY(!page->importData(QStringList {path}));
    QCOMPARE(page->lastError(),
        QStringLiteral("Incorrect information for import into the current module"));
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(page->editor(QStringLiteral("c0_p1")))->value(), 4.2);
}

// A page of type "xx" with an int16 "limit", a float "gain" and a flag "on".
static std::unique_ptr<QDeviceWidget> smallPage()
{
    auto param = [](int subindex, const char *type) {
        return QVariantMap {{QStringLiteral("index"), 0x3000},
            {QStringLiteral("subindex"), subindex}, {QStringLiteral("type"), QLatin1String(type)}};
    };
    return fixture::page(QVariantMap {{QStringLiteral("name"), QStringLiteral("xx")},
        {QStringLiteral("calibration"),
            QVariantMap {{QStringLiteral("limit"), param(1, "int16")},
                {QStringLiteral("gain"), param(2, "float")},
                {QStringLiteral("on"), param(3, "bool")}}}});
}

void tst_CalibrationFiles::hostileFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparseSize");

    auto json = [](const QByteArray &limit) {
        return "{\"xx\": {\"gain\": 1.5, \"on\": 2, \"limit\": " + limit + "}}";
    };
    auto ini
        = [](const QByteArray &limit) { return "[xx]\ngain=1.5\non=2\nlimit=" + limit + "\n"; };
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) % 256));

    QTest::newRow("json text for a number") << "a.json" << json("\"abc\"") << qint64(0);
    QTest::newRow("json list") << "a.json" << json("[1, 2]") << qint64(0);
    QTest::newRow("json object") << "a.json" << json("{\"v\": 1}") << qint64(0);
    QTest::newRow("json deep value")
        << "a.json" << json(QByteArray(500, '[') + QByteArray(500, ']')) << qint64(0);
    QTest::newRow("json fraction for an integer") << "a.json" << json("2.5") << qint64(0);
    QTest::newRow("json beyond int16") << "a.json" << json("40000") << qint64(0);
    QTest::newRow("json huge number") << "a.json" << json("1e300") << qint64(0);
    QTest::newRow("json deep document") << "a.json" << QByteArray(100000, '[') << qint64(0);
    QTest::newRow("json binary") << "a.json" << binary << qint64(0);
    QTest::newRow("json huge file") << "a.json" << QByteArray("{\"xx\": {") << qint64(256 << 20);
    QTest::newRow("ini text") << "a.ini" << ini("abc") << qint64(0);
    QTest::newRow("ini list") << "a.ini" << ini("1, 2") << qint64(0);
    QTest::newRow("ini byte array") << "a.ini" << ini("@ByteArray(12)") << qint64(0);
    QTest::newRow("ini variant blob")
        << "a.ini" << ini("@Variant(\\0\\0\\0\\b\\0\\0\\0\\0)") << qint64(0);
    QTest::newRow("ini binary") << "a.ini" << QByteArray("[xx]\n") + binary << qint64(0);
    QTest::newRow("conf huge file") << "a.conf" << ini("3") << qint64(256 << 20);
}

void tst_CalibrationFiles::hostileFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparseSize);

    const QString path = m_dir.filePath(fileName);
    QVERIFY(writeFile(path, content));
    if (sparseSize > 0) {
        QFile file(path);
        QVERIFY(file.resize(sparseSize));
    }
    auto page = smallPage();
    auto *limit = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("limit")));
    QVERIFY(limit);
    QCOMPARE(qobject_cast<QSpinBox *>(limit->input())->maximum(), 32767);

    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY2(page->lastError().startsWith(
                 QStringLiteral("Incorrect information for import into the current module")),
        qPrintable(page->lastError()));
    // Nothing reaches the integer editor or the pending changes for it.
    QVERIFY(!limit->value().isValid());
    QCOMPARE(qobject_cast<QSpinBox *>(limit->input())->value(), 0);
    QVERIFY(!page->pendingChanges().contains(QStringLiteral("limit")));
}

void tst_CalibrationFiles::usableValues_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariantMap>("pending");

    const QVariantMap expected {
        {QStringLiteral("gain"), 1.5}, {QStringLiteral("limit"), -12}, {QStringLiteral("on"), 2}};
    // A boolean checks the box as the value 1.
    QVariantMap flag = expected;
    flag.insert(QStringLiteral("on"), 1);
    QTest::newRow("json numbers") << "a.json"
                                  << QByteArray(
                                         "{\"xx\": {\"gain\": 1.5, \"on\": 2, \"limit\": -12.0}}")
                                  << expected;
    QTest::newRow("json booleans")
        << "a.json" << QByteArray("{\"xx\": {\"gain\": 1.5, \"on\": true, \"limit\": -12}}")
        << flag;
    QTest::newRow("ini text") << "a.ini" << QByteArray("[xx]\ngain=1.5\non=true\nlimit= -12 \n")
                              << flag;
    // Keys holding no number are left alone, as JSON nulls are.
    QTest::newRow("ini nan and infinity")
        << "a.ini" << QByteArray("[xx]\ngain=nan\non=2\nlimit=-inf\n")
        << QVariantMap {{QStringLiteral("on"), 2}};
    QTest::newRow("json nulls") << "a.json"
                                << QByteArray(
                                       "{\"xx\": {\"gain\": null, \"on\": 2, \"limit\": null}}")
                                << QVariantMap {{QStringLiteral("on"), 2}};
}

void tst_CalibrationFiles::usableValues()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, pending);

    const QString path = m_dir.filePath(fileName);
    QVERIFY(writeFile(path, content));
    auto page = smallPage();
    QVERIFY2(page->importData(QStringList {path}), qPrintable(page->lastError()));
    const QVariantMap changes = page->pendingChanges();
    QCOMPARE(changes.keys(), pending.keys());
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        QCOMPARE(changes.value(it.key()).toDouble(), it.value().toDouble());
}

void tst_CalibrationFiles::dialogs()
{
    auto page = fixture::page(QStringLiteral("do8-100512008"));
    const QString good = m_dir.filePath(QStringLiteral("good.json"));
    const QString bad = m_dir.filePath(QStringLiteral("bad.ini"));
    QVERIFY(writeFile(bad, "[ai]\nq0=2\n"));
    {
        DialogAnswerer answers({good, m_dir.filePath(QStringLiteral("missing/x.json")),
            m_dir.filePath(QStringLiteral("x.txt"))});
        page->exportData();
        page->exportData();
        page->exportData();
        // A file that could not be written is reported; another suffix writes nothing.
        QCOMPARE(answers.messages,
            QStringList {QStringLiteral("Error: Cannot write the file \"%1\".")
                             .arg(QDir::toNativeSeparators(
                                 m_dir.filePath(QStringLiteral("missing/x.json"))))});
        QVERIFY(QFile::exists(good));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.txt"))));
    }
    {
        DialogAnswerer answers({bad, good, QString()});
        page->importData();
        page->importData();
        page->importData(); // cancelled
        QCOMPARE(answers.messages,
            QStringList {
                QStringLiteral("Error: Incorrect information for import into the current module")});
    }
}

void tst_CalibrationFiles::pageGoneDuringDialog()
{
    QWidget window;
    const QString file = m_dir.filePath(QStringLiteral("gone.json"));
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QVERIFY(writeFile(file, "{\"do\": {}}"));
        QPointer<QDeviceWidget> page = fixture::page(QStringLiteral("do8-100512008")).release();
        page->setParent(&window);
        DialogAnswerer answers({file});
        answers.onDialog = [&page] { delete page.data(); };
        if (round == 0)
            page->exportData();
        else
            page->importData();
        QVERIFY(!page);
        QVERIFY(answers.messages.isEmpty());
        QCOMPARE(QFile::exists(file), round == 1);
    }
}

void tst_CalibrationFiles::pageGoneDuringImport()
{
    // Packed bits go to the module as they load; the engine's write may end with the
    // page removed (its module gone).
    auto source = fixture::page(QStringLiteral("do8-100512008"));
    apply(source.get(), QVariantMap {{QStringLiteral("q1"), 2}, {QStringLiteral("q4"), 2}});
    const QString file = m_dir.filePath(QStringLiteral("do.json"));
    QVERIFY(source->exportToFile(file));

    QPointer<QDeviceWidget> page = fixture::page(QStringLiteral("do8-100512008"), 6).release();
    int writes = 0;
    connect(
        page.data(), &QDeviceWidget::writed, this, [&page, &writes](int, int, const QByteArray &) {
            ++writes;
            delete page.data();
            return false;
        });
    QVERIFY(!page->importData(QStringList {file, file}));
    QVERIFY(!page);
    QCOMPARE(writes, 1);
}

void tst_CalibrationFiles::otherSuffixIgnored()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    const QString txt = m_dir.filePath(QStringLiteral("values.txt"));
    QVERIFY(!page->exportToFile(txt));
    QVERIFY(!QFile::exists(txt));

    QVERIFY(writeFile(txt, "[ao]\nc0_p1=4.2\n"));
    const QVariantMap before = snapshot(page.get());
    QVERIFY(page->importData(QStringList {txt}));
    // A cancelled dialog gives an empty name: skipped as well.
    QVERIFY(page->importData(QStringList {QString()}));
    QVERIFY(page->importData(QStringList()));
    QCOMPARE(snapshot(page.get()), before);
    QVERIFY(page->lastError().isEmpty());
}

void tst_CalibrationFiles::reExportReplacesContent()
{
    const QString path = m_dir.filePath(QStringLiteral("do.ini"));
    QVERIFY(writeFile(path, "[old]\nstale=1\n[do]\nq0=2\nforeign=7\n"));

    auto page = fixture::page(QStringLiteral("do8-100512008"));
    QVERIFY(page->exportToFile(path));
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("do")});
    settings.beginGroup(QStringLiteral("do"));
    QVERIFY(!settings.contains(QStringLiteral("foreign")));
    QCOMPARE(settings.childKeys().size(), 8);

    const QString json = m_dir.filePath(QStringLiteral("do.json"));
    QVERIFY(writeFile(json, QByteArray(10000, ' ')));
    QVERIFY(page->exportToFile(json));
    QVERIFY(readAll(json).size() < 1000);
    QVERIFY(QJsonDocument::fromJson(readAll(json)).isObject());
}

void tst_CalibrationFiles::severalFiles()
{
    auto source = fixture::page(QStringLiteral("do8-100512008"));
    apply(source.get(), QVariantMap {{QStringLiteral("q2"), 2}});
    const QString good = m_dir.filePath(QStringLiteral("good.json"));
    QVERIFY(source->exportToFile(good));
    apply(source.get(), QVariantMap {{QStringLiteral("q2"), 0}, {QStringLiteral("q3"), 2}});
    const QString second = m_dir.filePath(QStringLiteral("second.conf"));
    QVERIFY(source->exportToFile(second));
    const QString bad = m_dir.filePath(QStringLiteral("other.ini"));
    QVERIFY(writeFile(bad, "[ai]\nq0=2\n"));

    auto checked = [](QDeviceWidget *page, const char *name) {
        auto *w = qobject_cast<QInputWidget *>(page->editor(QLatin1String(name)));
        return qobject_cast<QCheckBox *>(w->input())->isChecked();
    };

    // Files load in order; later files win.
    auto page = fixture::page(QStringLiteral("do8-100512008"), 6);
    QVERIFY(page->importData(QStringList {good, m_dir.filePath(QStringLiteral("x.txt")), second}));
    QVERIFY(!checked(page.get(), "q2"));
    QVERIFY(checked(page.get(), "q3"));

    // The first failure stops the list: the file after it is not read.
    auto other = fixture::page(QStringLiteral("do8-100512008"), 7);
    QVERIFY(!other->importData(QStringList {good, bad, second}));
    QCOMPARE(other->lastError(),
        QStringLiteral("Incorrect information for import into the current module"));
    QVERIFY(checked(other.get(), "q2"));
    QVERIFY(!checked(other.get(), "q3"));

    // The error text is cleared by the next import.
    QVERIFY(other->importData(QStringList {good}));
    QVERIFY(other->lastError().isEmpty());
}

QTEST_MAIN(tst_CalibrationFiles)
#include "tst_calibrationfiles.moc"
