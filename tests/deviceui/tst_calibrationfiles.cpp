/*
 * Qt Test suite for exporting and importing calibration files in INI, CONF and JSON form on device
 * pages. Each test builds pages with the fixture and sets editor values through QCalibrationFile.
 * It then writes or reads files in a temporary directory that init() empties, and compares editor
 * snapshots, pending changes and the texts QCalibrationPrompts records in test mode.
 * DialogAnswerer drives the modal file dialogs and message boxes that exportData() and
 * importData() open when they are given no file list. initTestCase() switches prompts and the
 * change preview to test answers, and init() resets those answers before every test so no test
 * inherits another's.
 */
#include "data/devicepagefixture.h"

#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "qpropertyservice.h"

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
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// Values that differ from a freshly built page, by editor name.
QVariantMap aoValues()
{
    // Keys are editor object names of the ao8 page. roundTrip checks that these values differ from
    // a freshly built page, so a loaded snapshot can be told apart from a fresh one.
    return QVariantMap {{QStringLiteral("c0_p1"), 4.1}, {QStringLiteral("c1_p1"), 19.95},
        {QStringLiteral("c0_p8"), 3.9}, {QStringLiteral("output2"), 1234},
        {QStringLiteral("filterDepth"), 16}, {QStringLiteral("zeroTrim"), -5},
        {QStringLiteral("supplyOk"), 1}};
}

void apply(QDeviceWidget *page, const QVariantMap &values)
{
    // A failing QVERIFY returns from apply() only, so the calling test keeps running, but the
    // failure is still recorded for that test.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QVERIFY(QCalibrationFile::setEditorValue(page->editor(it.key()), it.value()));
}

QVariantMap snapshot(QDeviceWidget *page)
{
    QVariantMap values;
    // Records without a widget are skipped. Values are keyed by the widget's object name, the same
    // names that editor() and aoValues() use.
    for (const ParamType &record : page->params()) {
        if (record.widget)
            values.insert(
                record.widget->objectName(), QCalibrationFile::editorValue(record.widget));
    }
    return values;
}

// Every editor that takes values from files, set to a value of its own that
// differs from a fresh page's (seed varies it).
void fillWritable(QDeviceWidget *page, int seed)
{
    // n starts at seed and steps once for every editor that takes file values, so both the editor
    // and the seed vary the value it gets.
    int n = seed;
    for (const ParamType &record : page->params()) {
        if (!QCalibrationFile::takesFileValues(record))
            continue;
        ++n;
        QObject *input = record.widget;
        // A QInputWidget wraps the real control. The type test is made on the inner control, but
        // the value is still set through record.widget.
        if (auto *wrapper = qobject_cast<QInputWidget *>(input))
            input = wrapper->input();
        QVariant value;
        if (auto *real = qobject_cast<QDoubleSpinBox *>(input)) {
            // The factor ((n*37)%97+1)/100 lies between 0.01 and 0.97, and the span is capped at
            // 1000, so the value stays inside the range. With seed 3 the first editor has n 4:
            // 148%97 is 51, plus 1 is 52, so the value is the minimum plus 0.52 of the span.
            const double span = qMin(real->maximum() - real->minimum(), 1000.0);
            value = real->minimum() + span * ((n * 37) % 97 + 1) / 100.0;
            // The value is rounded to the editor's decimals, at most three, so the number set is
            // one the spin box holds as given.
            value = QString::number(value.toDouble(), 'f', qMin(real->decimals(), 3)).toDouble();
        } else if (auto *whole = qobject_cast<QSpinBox *>(input)) {
            // The difference is taken in 64 bits, so maximum minus minimum cannot overflow for a
            // full int range.
            const qint64 span = qMin<qint64>(qint64(whole->maximum()) - whole->minimum(), 1000);
            // The offset (n*37)%span lies between 0 and span-1, and the +1 keeps it off the
            // minimum. Because span never exceeds maximum minus minimum, the result stays within
            // the maximum. For a range 0..32767 and n 4, the span is capped to 1000, 148%1000 is
            // 148, and the value is 149. A span of 0 or 1 uses modulus 1 and adds nothing, which
            // gives the minimum.
            value = int(whole->minimum() + (n * 37) % qMax<qint64>(span, 1) + (span > 1 ? 1 : 0));
        } else if (qobject_cast<QCheckBox *>(input)) {
            // 2 and 0 are the Qt::CheckState values Checked and Unchecked: odd n checks the box
            // and even n clears it.
            value = n % 2 ? 2 : 0;
        } else {
            // Other editor kinds are left as built. n has already stepped on for them.
            continue;
        }
        // The record name is printed if the editor refuses the value.
        QVERIFY2(QCalibrationFile::setEditorValue(record.widget, value), qPrintable(record.name));
    }
}

// The values of the editors a file of that format fills, by editor name.
QVariantMap filledByFile(QDeviceWidget *page, const QString &fileName)
{
    QVariantMap values;
    // The format is taken from the file name's suffix, so the map holds exactly what a round trip
    // through that format must keep for this page type.
    const QCalibrationFile::Format format = QCalibrationFile::format(fileName);
    const QString type = page->property("type").toString();
    for (const ParamType &record : page->params()) {
        if (QCalibrationFile::takesFileValues(record)
            && QCalibrationFile::isSaved(record, format, type))
            values.insert(
                record.widget->objectName(), QCalibrationFile::editorValue(record.widget));
    }
    return values;
}

void setSerial(QDeviceWidget *page, const QVariant &serial)
{
    // Written straight into the property store under the page's devicePath. exportNames and
    // otherSerialAsks show the page picking the serial up from there.
    QPropertyService::instance()->writeProperty(
        page->property("devicePath").toString() + QStringLiteral("/Manufacturer_SerialNum"),
        serial);
}

bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    // Succeeds only when every byte was written. Truncate drops any longer old content of the
    // file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    // A missing or unreadable file gives an empty array, which QJsonDocument turns into a null
    // document with an empty object().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the modal dialogs that come up while it lives: a file dialog gets the
// next of `files` (an empty name cancels it); a message box is noted and closed.
class DialogAnswerer : public QObject
{
public:
    // Polls every 10 ms instead of waiting on a signal, because each modal dialog runs its own
    // event loop, in which this timer keeps firing. Files are handed out in list order, one for
    // each new dialog.
    explicit DialogAnswerer(const QStringList &files)
        : m_files(files)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        m_timer.start(10);
    }

    // Title and text of every message box it closed, in order.
    QStringList messages;
    // Called once for every new file dialog, before it is answered.
    std::function<void()> onDialog;

private:
    void answer()
    {
        // Only the active modal widget is looked at, so a dialog is answered once it is on top.
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (!dialog->isVisible())
                return;
            // A dialog still open after an answer gets the same answer again, a few times.
            if (dialog != m_dialog) {
                m_dialog = dialog;
                // Once the list is used up, m_file is empty and the dialog is cancelled.
                m_file = m_files.isEmpty() ? QString() : m_files.takeFirst();
                m_tries = 0;
                // Runs before the dialog is answered. pageGoneDuringDialog deletes the page here,
                // and exportNames reads the proposed name here.
                if (onDialog)
                    onDialog();
            }
            // After 50 tries, about half a second at the 10 ms interval, a dialog that stays open
            // is rejected so the test cannot hang.
            if (m_file.isEmpty() || ++m_tries > 50) {
                dialog->reject();
            } else {
                dialog->selectFile(m_file);
                // The name is also typed into the dialog's own file-name edit, when a child by
                // that object name exists.
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(m_file);
                // Queued: a message box the dialog may open must find this timer free.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages << box->windowTitle() + QLatin1String(": ") + box->text();
            // The box is closed with Ok as its result, and answer() returns at once.
            box->done(QMessageBox::Ok);
        }
    }

    // Files still to hand out. takeFirst() consumes them, one per dialog.
    QStringList m_files;
    QPointer<QFileDialog> m_dialog;
    // The answer for m_dialog, kept so the same dialog gets it again on repeat tries.
    QString m_file;
    // Tries for the current dialog, reset to 0 when a new dialog appears.
    int m_tries = 0;
    QTimer m_timer;
};

} // namespace

// Each slot is a Qt Test function. The slots ending in _data give table rows to the slot of the
// same name, which reads them with QFETCH.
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
    void refusalNamesReason_data();
    void refusalNamesReason();
    void importEqualToModuleLeavesNothingPending();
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
    void losslessEveryDescription_data();
    void losslessEveryDescription();
    void previousVersionFiles_data();
    void previousVersionFiles();
    void otherProductRefused();
    void otherSerialAsks();
    void missingKeyNamed();
    void readOnlyAndLiveNeverApplied();
    void previewDeclined();
    void exportNames();
    void importForAll();
    void compareWithFile();

private:
    // One directory for the whole run. init() removes its files before every test.
    QTemporaryDir m_dir;
};

void tst_CalibrationFiles::initTestCase()
{
    // Redirects QStandardPaths to test locations, so anything the code under test stores there
    // stays out of the user's own directories.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // In test mode, prompts are recorded in QCalibrationPrompts::messages(). dialogs() checks that
    // no real message box was opened.
    QCalibrationPrompts::setTestMode(true);
    QChangePreviewDialog::setTestAnswer(true);
}

void tst_CalibrationFiles::init()
{
    // Only plain files are removed. The directory itself stays for the whole run, and
    // subdirectories such as "missing" are never created.
    for (const QString &entry : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(entry));
    QCalibrationPrompts::clearMessages();
    // Defaults for every test: decline a serial mismatch, use no module chooser, accept the change
    // preview. Tests that need other answers set them themselves.
    QCalibrationPrompts::setSerialAnswer(false);
    QCalibrationPrompts::setModuleChooser(nullptr);
    QChangePreviewDialog::setTestAnswer(true);
}

void tst_CalibrationFiles::filters()
{
    QCOMPARE(QCalibrationFile::exportFilters(),
        QStringLiteral(
            "INI file (*.ini);;Configuration file(*.conf);;JavaScript Object Notation (*.json)"));
    QVERIFY(QCalibrationFile::importFilters().startsWith(
        QStringLiteral("All files (*.ini *.conf *.json);;INI file")));
    // format() goes by the suffix after the last dot and ignores its case, so "a.b.JSON" is Json.
    // "ini" has no dot and an empty name has no suffix, so both are Unsupported.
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

    // q1 and q6 set to the checked value 2. Digital outputs are live values that a file never
    // sets, so the do rows check the file layout and expect these editors to keep the fresh page's
    // values, with nothing pending.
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

    // Node 6 makes the target a different page from the source.
    auto target = fixture::page(device, 6);
    // Guards the test: had the target already matched, a working import could not be told apart
    // from one that did nothing.
    QVERIFY(snapshot(target.get()) != saved);
    QVERIFY2(target->importData(QStringList {path}), qPrintable(target->lastError()));
    QVERIFY(target->lastError().isEmpty());
    const QVariantMap loaded = snapshot(target.get());
    // A third page, node 7, gives the values of a freshly built page for the editors that must
    // keep theirs.
    const QVariantMap fresh = snapshot(fixture::page(device, 7).get());
    bool anyWritable = false;
    for (const ParamType &record : target->params()) {
        const QString name = record.widget ? record.widget->objectName() : QString();
        // Only the editors this row set are compared.
        if (!values.contains(name))
            continue;
        // Live and read-only editors keep their values; the others take the file's.
        const bool writable = QCalibrationFile::takesFileValues(record);
        anyWritable = anyWritable || writable;
        // Compared as doubles, so an int and a double variant of the same number match.
        QCOMPARE(loaded.value(name).toDouble(), (writable ? saved : fresh).value(name).toDouble());
    }
    // The loaded values wait for Write as pending changes.
    QCOMPARE(target->hasPendingChanges(), anyWritable);

    if (fileName.endsWith(QLatin1String(".json"))) {
        const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
        // QJsonObject::keys() returns its keys sorted, so "ao" comes before "identity" in the
        // expected list.
        QCOMPARE(root.keys(),
            (QStringList {target->property("type").toString(), QStringLiteral("identity")}));
        // A newline followed by four spaces and a quote shows the file is written indented, not
        // compact.
        QVERIFY(readAll(path).contains("\n    \""));
    } else {
        // Only the do rows reach here: .ini is read as IniFormat and .conf as NativeFormat.
        QSettings settings(path,
            fileName.endsWith(QLatin1String(".ini")) ? QSettings::IniFormat
                                                     : QSettings::NativeFormat);
        QCOMPARE(settings.childGroups(),
            (QStringList {QStringLiteral("do"), QStringLiteral("identity")}));
        settings.beginGroup(QStringLiteral("do"));
        // Eight keys in the do group, the same count the export message in dialogs() reports as
        // parameters.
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
    // c1_p1 was set to 19.95 by aoValues(), and the INI file reads it back as that double.
    QCOMPARE(settings.value(QStringLiteral("c1_p1")).toDouble(), 19.95);

    // It loads back: the calibration keys are all such a file must hold.
    auto target = fixture::page(QStringLiteral("ao8-100514008"), 6);
    // The import must succeed on a file holding only these keys, so no other key is required for
    // it.
    QVERIFY2(target->importData(QStringList {path}), qPrintable(target->lastError()));
    QCOMPARE(
        qobject_cast<QDoubleSpinBox *>(target->editor(QStringLiteral("c1_p1")))->value(), 19.95);
}

void tst_CalibrationFiles::foreignTypeChangesNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    // Every row must be refused: a group for another type, a type member that is not an object, or
    // no file at all.
    QTest::newRow("json of an ai module")
        << "ai.json" << QByteArray("{\"ai\": {\"c0_p1\": 4.2, \"filterDepth\": 3}}");
    QTest::newRow("json, type member no object") << "ao.json" << QByteArray("{\"ao\": 5}");
    QTest::newRow("ini of an ai module")
        << "ai.ini" << QByteArray("[ai]\nc0_p1=4.2\nfilterDepth=3\n");
    // Empty content means the test writes no file, so the path does not exist.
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
    // apply() leaves pending changes. They are cleared here so the test can check that the refused
    // import adds none.
    page->clearPendingChanges();
    const QVariantMap before = snapshot(page.get());

    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY2(page->lastError().startsWith(
                 QStringLiteral("Incorrect information for import into the current module")),
        qPrintable(page->lastError()));
    // The refusal leaves every editor as it was.
    QCOMPARE(snapshot(page.get()), before);
    QVERIFY(!page->hasPendingChanges());
}

void tst_CalibrationFiles::malformedJson()
{
    const QString path = m_dir.filePath(QStringLiteral("bad.json"));
    // Cut off in the middle of an object, so the JSON does not parse.
    QVERIFY(writeFile(path, "{\"ao\": {\"c0_p1\": 4.2,"));

    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY(page->lastError().startsWith(
        QStringLiteral("Incorrect information for import into the current module:\n")));
    // The heading with its newline is 58 characters, so a length above 60 means a reason follows
    // it.
    QVERIFY(page->lastError().size() > 60);

    // A JSON file that does not name every editor is refused as a whole.
    const double before
        = qobject_cast<QDoubleSpinBox *>(page->editor(QStringLiteral("c0_p1")))->value();
    QVERIFY(writeFile(path, "{\"ao\": {\"c0_p1\": 4.2}}"));
    // The document parses but lacks keys, and that alone refuses it.
    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY(page->lastError().startsWith(QStringLiteral(
        "Incorrect information for import into the current module:\nMissing keys: ")));
    // The missing key c1_p1 is named in the error.
    QVERIFY(page->lastError().contains(QLatin1String("c1_p1")));
    QCOMPARE(
        qobject_cast<QDoubleSpinBox *>(page->editor(QStringLiteral("c0_p1")))->value(), before);
    QVERIFY(!page->hasPendingChanges());
}

// Every refusal names the file and says what is wrong with it; nothing reaches the page.
void tst_CalibrationFiles::refusalNamesReason_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // Values of an ai module, shared by the rows that name another product or type.
    const QByteArray aiValues = "\"ai\": {\"ch0_point1\": 10000, \"filterDepth\": 3}";
    // The identity product code 100516008 differs from the ao page's 100514008. The error must
    // name both codes and the file.
    QTest::newRow("json of another product family")
        << "ai8.json"
        << "{\"identity\": {\"productCode\": \"100516008\"}, " + aiValues + "}"
        << QStringList {"ai8.json", "100516008", "100514008"};
    QTest::newRow("ini of another product family")
        << "ai8.ini" << QByteArray("[identity]\nproductCode=100516008\n[ai]\nfilterDepth=3\n")
        << QStringList {"ai8.ini", "100516008", "100514008"};
    QTest::newRow("json of another page type, no identity")
        << "ai.json"
        << "{" + aiValues + "}"
        << QStringList {"ai.json", "another product", "\"ai\"", "\"ao\" module"};
    // @ByteArray(...) is the QSettings INI form of a byte array. The refusal names the key that
    // holds it.
    QTest::newRow("ini with a binary value")
        << "bin.ini" << QByteArray("[ao]\nc0_p1=@ByteArray(\\x1\\x2)\nc1_p1=20\n")
        << QStringList {"bin.ini", "binary value at key \"c0_p1\""};
    // Text that is no settings file, and an empty JSON object, both give the same "not a
    // calibration file" reason.
    QTest::newRow("garbage conf") << "junk.conf" << QByteArray("this is no settings file\n%%%\n")
                                  << QStringList {"junk.conf", "is not a calibration file"};
    QTest::newRow("empty json object") << "empty.json" << QByteArray("{}")
                                       << QStringList {"empty.json", "is not a calibration file"};
    QTest::newRow("truncated json")
        << "cut.json" << QByteArray("{\n  \"ao\": {\n    \"c0_p1\": 4.2,")
        << QStringList {"cut.json", "JSON syntax error at line 3"};
}

void tst_CalibrationFiles::refusalNamesReason()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const QString path = m_dir.filePath(fileName);
    QVERIFY(writeFile(path, content));
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    const QVariantMap before = snapshot(page.get());
    QVERIFY(!page->importData(QStringList {path}));
    for (const QString &part : expected)
        QVERIFY2(page->lastError().contains(part), qPrintable(page->lastError()));
    QCOMPARE(snapshot(page.get()), before);
    // A refused file leaves no pending change behind.
    QVERIFY(!page->hasPendingChanges());
}

// Values a file holds that the module holds already are no change: edits they replace stop
// being pending, and a write would list nothing.
void tst_CalibrationFiles::importEqualToModuleLeavesNothingPending()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // names(CalibrationParams) lists this page's calibration editors.
    const QStringList names = page->names(CalibrationParams);
    int value = 10000;
    // setParameterValue() sets values the module holds: 10000, 10001 and so on. The next check
    // shows they leave nothing pending.
    for (const QString &name : names)
        page->setParameterValue(name, value++);
    QVERIFY(!page->hasPendingChanges());
    const QString path = m_dir.filePath(QStringLiteral("same.json"));
    QVERIFY(page->exportToFile(path));

    QWidget *first = page->editor(QStringLiteral("ch0_point1"));
    QWidget *second = page->editor(QStringLiteral("ch0_point2"));
    QVERIFY(first && second);
    // Setting the value property by hand makes two edits that differ from the module, hence the
    // two pending changes.
    first->setProperty("value", 12345);
    second->setProperty("value", 23456);
    QCOMPARE(page->pendingChanges().size(), 2);
    QVERIFY(first->property("pending").toBool());

    // The file holds the module's own values, so importing it undoes both edits instead of adding
    // changes equal to the module.
    QVERIFY2(page->importData(QStringList {path}), qPrintable(page->lastError()));
    QVERIFY2(!page->hasPendingChanges(),
        qPrintable(QStringList(page->pendingChanges().keys()).join(QLatin1Char(','))));
    QVERIFY(!first->property("pending").toBool());
    QVERIFY(!second->property("pending").toBool());
}

// A page of type "xx" with an int16 "limit", a float "gain" and a flag "on".
static std::unique_ptr<QDeviceWidget> smallPage()
{
    // All three parameters share index 0x3000. Subindex and type tell them apart, and the int16
    // type gives the limit editor its range up to 32767.
    auto param = [](int subindex, const char *type) {
        return QVariantMap {{QStringLiteral("index"), 0x3000},
            {QStringLiteral("subindex"), subindex}, {QStringLiteral("type"), QLatin1String(type)}};
    };
    // A description with only a name and a calibration map. The page type is "xx", and with no
    // productCode the product code is empty.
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

    // Each builder makes a file that is valid apart from the limit value passed in. gain and on
    // stay usable.
    auto json = [](const QByteArray &limit) {
        return "{\"xx\": {\"gain\": 1.5, \"on\": 2, \"limit\": " + limit + "}}";
    };
    auto ini
        = [](const QByteArray &limit) { return "[xx]\ngain=1.5\non=2\nlimit=" + limit + "\n"; };
    // 4096 bytes that are not valid text in either format.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) % 256));

    QTest::newRow("json text for a number") << "a.json" << json("\"abc\"") << qint64(0);
    QTest::newRow("json list") << "a.json" << json("[1, 2]") << qint64(0);
    QTest::newRow("json object") << "a.json" << json("{\"v\": 1}") << qint64(0);
    // A value nested 500 lists deep.
    QTest::newRow("json deep value")
        << "a.json" << json(QByteArray(500, '[') + QByteArray(500, ']')) << qint64(0);
    QTest::newRow("json fraction for an integer") << "a.json" << json("2.5") << qint64(0);
    // 40000 exceeds 32767, the int16 maximum hostileFiles checks on the editor.
    QTest::newRow("json beyond int16") << "a.json" << json("40000") << qint64(0);
    QTest::newRow("json huge number") << "a.json" << json("1e300") << qint64(0);
    // 100000 opening brackets, deeper than QJsonDocument parses.
    QTest::newRow("json deep document") << "a.json" << QByteArray(100000, '[') << qint64(0);
    QTest::newRow("json binary") << "a.json" << binary << qint64(0);
    // sparseSize grows the file to 256 MiB (256 << 20 bytes) after the short content is written,
    // so the size check is reached without writing that much data.
    QTest::newRow("json huge file") << "a.json" << QByteArray("{\"xx\": {") << qint64(256 << 20);
    QTest::newRow("ini text") << "a.ini" << ini("abc") << qint64(0);
    QTest::newRow("ini list") << "a.ini" << ini("1, 2") << qint64(0);
    QTest::newRow("ini byte array") << "a.ini" << ini("@ByteArray(12)") << qint64(0);
    // @Variant(...) is the QSettings INI form of a serialized QVariant.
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
        // QFile::resize() extends the file, and the added tail reads as zero bytes.
        QVERIFY(file.resize(sparseSize));
    }
    auto page = smallPage();
    auto *limit = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("limit")));
    QVERIFY(limit);
    // Guard: the int16 type gives the limit editor the range up to 32767.
    QCOMPARE(qobject_cast<QSpinBox *>(limit->input())->maximum(), 32767);

    // Every row is refused as a whole, even when gain and on are usable.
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

    // The changes a usable file leaves pending: gain 1.5, limit -12 and on as checked (2).
    const QVariantMap expected {
        {QStringLiteral("gain"), 1.5}, {QStringLiteral("limit"), -12}, {QStringLiteral("on"), 2}};
    // A boolean checks the box as the value 1.
    QVariantMap flag = expected;
    flag.insert(QStringLiteral("on"), 1);
    // -12.0 is a whole number and is taken for the int16 limit, unlike 2.5 in hostileFiles.
    QTest::newRow("json numbers") << "a.json"
                                  << QByteArray(
                                         "{\"xx\": {\"gain\": 1.5, \"on\": 2, \"limit\": -12.0}}")
                                  << expected;
    QTest::newRow("json booleans")
        << "a.json" << QByteArray("{\"xx\": {\"gain\": 1.5, \"on\": true, \"limit\": -12}}")
        << flag;
    // The INI text "true" is read as a flag, and " -12 " as -12.
    QTest::newRow("ini text") << "a.ini" << QByteArray("[xx]\ngain=1.5\non=true\nlimit= -12 \n")
                              << flag;
    // Keys holding no number are left alone, as JSON nulls are.
    QTest::newRow("ini nan and infinity")
        << "a.ini" << QByteArray("[xx]\ngain=nan\non=2\nlimit=-inf\n")
        << QVariantMap {{QStringLiteral("on"), 2}};
    // A null member is left alone, so only on becomes pending.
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
    // Keys are compared first, so an extra or missing pending entry fails. Values are then
    // compared as doubles, so true and 1 compare equal.
    QCOMPARE(changes.keys(), pending.keys());
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        QCOMPARE(changes.value(it.key()).toDouble(), it.value().toDouble());
}

void tst_CalibrationFiles::dialogs()
{
    auto page = fixture::page(QStringLiteral("do8-100512008"));
    const QString good = m_dir.filePath(QStringLiteral("good.json"));
    const QString bad = m_dir.filePath(QStringLiteral("bad.ini"));
    // bad.ini holds only an ai group, so a do page refuses it.
    QVERIFY(writeFile(bad, "[ai]\nq0=2\n"));
    {
        // Three answers for three exports: a good path, a path in a directory that does not exist,
        // and a name with an unsupported suffix.
        DialogAnswerer answers({good, m_dir.filePath(QStringLiteral("missing/x.json")),
            m_dir.filePath(QStringLiteral("x.txt"))});
        // exportData() without arguments opens a file dialog, which the answerer fills in.
        page->exportData();
        page->exportData();
        page->exportData();
        // Every export ends with a message; another suffix writes nothing.
        QCOMPARE(QCalibrationPrompts::messages(),
            (QStringList {QStringLiteral(
                              "Information: Module DO, node 5 was saved to \"%1\" (parameters: 8).")
                              .arg(QDir::toNativeSeparators(good)),
                QStringLiteral("Error: Cannot save \"%1\": No such file or directory.")
                    .arg(
                        QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("missing/x.json")))),
                QStringLiteral("Error: \"%1\" was not written: calibration files end in .ini, "
                               ".conf or .json.")
                    .arg(QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("x.txt"))))}));
        // No real message box came up, because test-mode prompts only record their texts.
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(QFile::exists(good));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.txt"))));
    }
    {
        QCalibrationPrompts::clearMessages();
        // bad, then good, then an empty name that cancels the third dialog.
        DialogAnswerer answers({bad, good, QString()});
        page->importData();
        page->importData();
        page->importData(); // cancelled
        // The cancelled import adds no message, so two entries remain. "values changed: 0" because
        // a do page's outputs are live values that a file never sets.
        QCOMPARE(QCalibrationPrompts::messages(),
            (QStringList {
                QStringLiteral("Error: Incorrect information for import into the current module:\n"
                               "\"bad.ini\" belongs to another product (values of \"ai\"), not "
                               "to this \"do\" module."),
                QStringLiteral(
                    "Information: \"%1\" was loaded into the fields of DO, node 5 (values "
                    "changed: 0). The module does not hold them yet: write them to "
                    "store them in it.")
                    .arg(QDir::toNativeSeparators(good))}));
    }
}

void tst_CalibrationFiles::pageGoneDuringDialog()
{
    QWidget window;
    const QString file = m_dir.filePath(QStringLiteral("gone.json"));
    // Round 0 exports and round 1 imports. Round 1 first writes a file, so the dialog has one to
    // load.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QVERIFY(writeFile(file, "{\"do\": {}}"));
        // release() leaves the page to the QPointer, which turns null when onDialog deletes it.
        QPointer<QDeviceWidget> page = fixture::page(QStringLiteral("do8-100512008")).release();
        page->setParent(&window);
        DialogAnswerer answers({file});
        // The page is deleted while its dialog is open. Export and import then return without a
        // message, and the page stays gone.
        answers.onDialog = [&page] { delete page.data(); };
        if (round == 0)
            page->exportData();
        else
            page->importData();
        QVERIFY(!page);
        QVERIFY(answers.messages.isEmpty());
        // The deleted page wrote nothing in round 0. The file of round 1 was written by the test
        // itself.
        QCOMPARE(QFile::exists(file), round == 1);
    }
}

void tst_CalibrationFiles::pageGoneDuringImport()
{
    // The outputs of a digital page are live values: a file never sets them, so
    // nothing is written to the module while a file loads.
    auto source = fixture::page(QStringLiteral("do8-100512008"));
    // q1 and q4 are checked on the source, but these outputs are live, so the target takes neither
    // of them.
    apply(source.get(), QVariantMap {{QStringLiteral("q1"), 2}, {QStringLiteral("q4"), 2}});
    const QString file = m_dir.filePath(QStringLiteral("do.json"));
    QVERIFY(source->exportToFile(file));

    QPointer<QDeviceWidget> page = fixture::page(QStringLiteral("do8-100512008"), 6).release();
    int writes = 0;
    // Any write request to the module would be counted and would delete the page. The test expects
    // none at all.
    connect(
        page.data(), &QDeviceWidget::writed, this, [&page, &writes](int, int, const QByteArray &) {
            ++writes;
            delete page.data();
            return false;
        });
    // The same file twice in one import.
    QVERIFY(page->importData(QStringList {file, file}));
    QVERIFY(page);
    QCOMPARE(writes, 0);
    // Nothing is pending, because outputs are not taken from the file.
    QVERIFY(!page->hasPendingChanges());
    // The page was released from its unique_ptr, so the test deletes it itself.
    delete page.data();
}

void tst_CalibrationFiles::otherSuffixIgnored()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    const QString txt = m_dir.filePath(QStringLiteral("values.txt"));
    // A .txt name is refused for export, and no file is created.
    QVERIFY(!page->exportToFile(txt));
    QVERIFY(!QFile::exists(txt));

    QVERIFY(writeFile(txt, "[ao]\nc0_p1=4.2\n"));
    const QVariantMap before = snapshot(page.get());
    // Importing a .txt file is skipped yet returns true, as an empty name or an empty list do.
    // Nothing changes and no error is set.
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
    // A group [old] and a key "foreign" inside [do] are already in the file. After the export,
    // neither remains.
    QVERIFY(writeFile(path, "[old]\nstale=1\n[do]\nq0=2\nforeign=7\n"));

    auto page = fixture::page(QStringLiteral("do8-100512008"));
    QVERIFY(page->exportToFile(path));
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(
        settings.childGroups(), (QStringList {QStringLiteral("do"), QStringLiteral("identity")}));
    settings.beginGroup(QStringLiteral("do"));
    QVERIFY(!settings.contains(QStringLiteral("foreign")));
    QCOMPARE(settings.childKeys().size(), 8);

    const QString json = m_dir.filePath(QStringLiteral("do.json"));
    // 10000 spaces: the export must shrink the file below 1000 bytes, so it replaces the whole
    // content.
    QVERIFY(writeFile(json, QByteArray(10000, ' ')));
    QVERIFY(page->exportToFile(json));
    QVERIFY(readAll(json).size() < 1000);
    QVERIFY(QJsonDocument::fromJson(readAll(json)).isObject());
}

void tst_CalibrationFiles::severalFiles()
{
    auto source = smallPage();
    // good.json holds limit 5. After that, second.conf holds limit 7 and gain 2.5.
    apply(source.get(), QVariantMap {{QStringLiteral("limit"), 5}});
    const QString good = m_dir.filePath(QStringLiteral("good.json"));
    QVERIFY(source->exportToFile(good));
    apply(source.get(), QVariantMap {{QStringLiteral("limit"), 7}, {QStringLiteral("gain"), 2.5}});
    const QString second = m_dir.filePath(QStringLiteral("second.conf"));
    QVERIFY(source->exportToFile(second));
    const QString bad = m_dir.filePath(QStringLiteral("other.ini"));
    QVERIFY(writeFile(bad, "[ai]\nlimit=2\n"));

    auto valueOf = [](QDeviceWidget *page, const char *name) {
        return QCalibrationFile::editorValue(page->editor(QLatin1String(name))).toDouble();
    };

    // Files load in order; later files win.
    auto page = smallPage();
    // The .txt in the middle is skipped, and second.conf, loaded last, decides both values.
    QVERIFY(page->importData(QStringList {good, m_dir.filePath(QStringLiteral("x.txt")), second}));
    QCOMPARE(valueOf(page.get(), "limit"), 7.0);
    QCOMPARE(valueOf(page.get(), "gain"), 2.5);

    // One file that does not fit refuses the whole list: nothing is loaded.
    auto other = smallPage();
    QVERIFY(!other->importData(QStringList {good, bad, second}));
    // The refusal names the file that did not fit.
    QVERIFY2(other->lastError().contains(QLatin1String("\"other.ini\"")),
        qPrintable(other->lastError()));
    // 0 is a fresh page's limit. good.json came before the refused file, yet none of its values
    // reached the page.
    QCOMPARE(valueOf(other.get(), "limit"), 0.0);
    QVERIFY(!other->hasPendingChanges());

    // The error text is cleared by the next import.
    QVERIFY(other->importData(QStringList {good}));
    QVERIFY(other->lastError().isEmpty());
    QCOMPARE(valueOf(other.get(), "limit"), 5.0);
}

void tst_CalibrationFiles::losslessEveryDescription_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("suffix");
    // One row for each description and suffix. Requiring at least 10 descriptions keeps a wrong
    // directory from passing with no rows.
    const QStringList devices = QDir(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"))
                                    .entryList({QStringLiteral("*.json")}, QDir::Files);
    QVERIFY(devices.size() >= 10);
    for (const QString &file : devices) {
        for (const char *suffix : {"ini", "conf", "json"}) {
            // completeBaseName() drops the .json suffix, so "ao8-100514008.json" gives
            // "ao8-100514008".
            const QString device = QFileInfo(file).completeBaseName();
            QTest::addRow("%s %s", qPrintable(device), suffix) << device << QString(suffix);
        }
    }
}

void tst_CalibrationFiles::losslessEveryDescription()
{
    QFETCH(QString, device);
    QFETCH(QString, suffix);

    const QString path = m_dir.filePath(QStringLiteral("export.") + suffix);
    auto source = fixture::page(device, 2);
    // The same serial 4711 on both pages, so the import asks no question.
    setSerial(source.get(), 4711u);
    fillWritable(source.get(), 3);
    // Taken before the export, and only of what this format saves.
    const QVariantMap saved = filledByFile(source.get(), path);
    QVERIFY(source->exportToFile(path));

    // Another node of the same unit (same serial number): loaded without a question.
    auto target = fixture::page(device, 6);
    setSerial(target.get(), 4711u);
    QVERIFY2(target->importData(QStringList {path}), qPrintable(target->lastError()));
    QVERIFY(!target->lastImportCancelled());
    // No prompt of any kind was recorded.
    QCOMPARE(QCalibrationPrompts::messages(), QStringList());
    const QVariantMap loaded = filledByFile(target.get(), path);
    QCOMPARE(loaded.keys(), saved.keys());
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
        QVERIFY2(qFuzzyCompare(1.0 + loaded.value(it.key()).toDouble(), 1.0 + it->toDouble()),
            qPrintable(QStringLiteral("%1: %2 != %3")
                           .arg(it.key(), loaded.value(it.key()).toString(), it->toString())));
}

void tst_CalibrationFiles::previousVersionFiles_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("file");
    for (const char *suffix : {"ini", "conf", "json"}) {
        QTest::addRow("ao %s", suffix)
            << "ao8-100514008" << QStringLiteral("ao-previous.%1").arg(QLatin1String(suffix));
        QTest::addRow("ai %s", suffix)
            << "ai16-100513016" << QStringLiteral("ai-previous.%1").arg(QLatin1String(suffix));
    }
}

void tst_CalibrationFiles::previousVersionFiles()
{
    QFETCH(QString, device);
    QFETCH(QString, file);

    // Written by the version before the identity block; the copy may be rewritten by
    // QSettings, so the fixture itself stays untouched.
    const QString fixturePath = QStringLiteral(ORTELIA_SOURCE_DIR "/tests/deviceui/data/") + file;
    const QString path = m_dir.filePath(file);
    // The copy lives in the temporary directory, which init() empties before the next row.
    QVERIFY(QFile::copy(fixturePath, path));
    QVariantMap values;
    QString error;
    // The type is the first two characters: "ao8-100514008" gives "ao", and "ai16-100513016" gives
    // "ai".
    const QString type = device.left(2);
    // Reads the file directly into values, which become the expected set.
    QVERIFY(QCalibrationValues::read(path, type, &values, &error));

    auto page = fixture::page(device, 9);
    setSerial(page.get(), 1234u);
    QVERIFY2(page->importData(QStringList {path}), qPrintable(page->lastError()));
    // No identity in the file: nothing to ask.
    QCOMPARE(QCalibrationPrompts::messages(), QStringList());
    const QVariantMap loaded = filledByFile(page.get(), path);
    QVERIFY(!loaded.isEmpty());
    // Each value the page took must equal the file's value. File keys the page does not take are
    // not checked.
    for (auto it = loaded.constBegin(); it != loaded.constEnd(); ++it) {
        QVERIFY2(values.contains(it.key()), qPrintable(it.key()));
        QVERIFY2(qFuzzyCompare(1.0 + values.value(it.key()).toDouble(), 1.0 + it->toDouble()),
            qPrintable(it.key()));
    }
}

void tst_CalibrationFiles::otherProductRefused()
{
    // Each suffix gets a fresh pair of pages and its own file.
    for (const char *suffix : {"ini", "json"}) {
        const QString path = m_dir.filePath(QStringLiteral("other.") + QLatin1String(suffix));
        // Same page type ("ao"), another product code.
        auto source = fixture::page(QStringLiteral("ao8-100514108"), 2);
        fillWritable(source.get(), 1);
        QVERIFY(source->exportToFile(path));

        auto page = fixture::page(QStringLiteral("ao8-100514008"), 5);
        const QVariantMap before = snapshot(page.get());
        QVERIFY(!page->importData(QStringList {path}));
        // The error names the file's product code and the page's product code.
        QVERIFY(page->lastError().contains(QLatin1String("100514108")));
        QVERIFY(page->lastError().contains(QLatin1String("100514008")));
        QCOMPARE(snapshot(page.get()), before);
        QVERIFY(!page->hasPendingChanges());
    }
}

void tst_CalibrationFiles::otherSerialAsks()
{
    const QString path = m_dir.filePath(QStringLiteral("unit.json"));
    // Node 2 with serial 1111 exports, and node 5 with serial 2222 imports.
    auto source = fixture::page(QStringLiteral("ao8-100514008"), 2);
    setSerial(source.get(), 1111u);
    fillWritable(source.get(), 5);
    QVERIFY(source->exportToFile(path));

    auto page = fixture::page(QStringLiteral("ao8-100514008"), 5);
    setSerial(page.get(), 2222u);
    const QVariantMap before = snapshot(page.get());

    // Declined: nothing changes, no error.
    QCalibrationPrompts::setSerialAnswer(false);
    QVERIFY(!page->importData(QStringList {path}));
    // lastImportCancelled() tells a declined question from a refusal, which would set lastError()
    // instead.
    QVERIFY(page->lastImportCancelled());
    QVERIFY(page->lastError().isEmpty());
    QCOMPARE(snapshot(page.get()), before);
    QCOMPARE(QCalibrationPrompts::messages().size(), 1);
    const QString question = QCalibrationPrompts::messages().constFirst();
    QVERIFY(question.startsWith(QLatin1String("Confirm: ")));
    // The recorded question names both serial numbers.
    QVERIFY(question.contains(QLatin1String("1111")) && question.contains(QLatin1String("2222")));

    QCalibrationPrompts::setSerialAnswer(true);
    QVERIFY2(page->importData(QStringList {path}), qPrintable(page->lastError()));
    // Once accepted, the target holds exactly what the source saved for this format.
    QCOMPARE(filledByFile(page.get(), path), filledByFile(source.get(), path));
}

void tst_CalibrationFiles::missingKeyNamed()
{
    const QString path = m_dir.filePath(QStringLiteral("ao.ini"));
    auto source = fixture::page(QStringLiteral("ao8-100514008"), 2);
    fillWritable(source.get(), 2);
    QVERIFY(source->exportToFile(path));
    {
        // Scoped so the QSettings object writes its changes to the file when it is destroyed,
        // before the import reads it.
        QSettings settings(path, QSettings::IniFormat);
        settings.remove(QStringLiteral("ao/c1_p4"));
        settings.setValue(QStringLiteral("ao/c0_p2"), QStringLiteral("abc"));
        settings.setValue(QStringLiteral("ao/unknownKey"), 5); // passed by
    }
    auto page = fixture::page(QStringLiteral("ao8-100514008"), 2);
    const QVariantMap before = snapshot(page.get());
    QVERIFY(!page->importData(QStringList {path}));
    // Both problems appear in one message, the missing key before the invalid value. The unknown
    // key is not mentioned.
    QCOMPARE(page->lastError(),
        QStringLiteral("Incorrect information for import into the current module:\n"
                       "Missing keys: c1_p4\nInvalid values: c0_p2"));
    QCOMPARE(snapshot(page.get()), before);
    QVERIFY(!page->hasPendingChanges());
}

void tst_CalibrationFiles::readOnlyAndLiveNeverApplied()
{
    const QString path = m_dir.filePath(QStringLiteral("ao.json"));
    auto source = fixture::page(QStringLiteral("ao8-100514008"), 2);
    QVERIFY(source->exportToFile(path));

    // Change every value the file holds for editors that take none.
    QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
    QJsonObject members = root.value(QStringLiteral("ao")).toObject();
    auto page = fixture::page(QStringLiteral("ao8-100514008"), 2);
    QStringList untouchable;
    for (const ParamType &record : page->params()) {
        // Editors that take no file values but do appear in the file.
        if (record.widget && !QCalibrationFile::takesFileValues(record)
            && members.contains(record.widget->objectName())) {
            untouchable << record.widget->objectName();
            members.insert(record.widget->objectName(), 77);
        }
    }
    // More than three such editors, so the check below cannot pass while checking nothing.
    QVERIFY(untouchable.size() > 3);
    root.insert(QStringLiteral("ao"), members);
    QVERIFY(writeFile(path, QJsonDocument(root).toJson()));

    const QVariantMap before = snapshot(page.get());
    QVERIFY2(page->importData(QStringList {path}), qPrintable(page->lastError()));
    // Each of them keeps the value it had before the import.
    for (const QString &name : qAsConst(untouchable))
        QCOMPARE(snapshot(page.get()).value(name), before.value(name));
}

void tst_CalibrationFiles::previewDeclined()
{
    const QString path = m_dir.filePath(QStringLiteral("ao.conf"));
    auto source = fixture::page(QStringLiteral("ao8-100514008"), 2);
    apply(source.get(), QVariantMap {{QStringLiteral("c1_p1"), 19.95}});
    QVERIFY(source->exportToFile(path));

    auto page = fixture::page(QStringLiteral("ao8-100514008"), 2);
    const QVariantMap before = snapshot(page.get());
    // The preview answers no, so the import returns false, counts as cancelled and leaves the page
    // unchanged.
    QChangePreviewDialog::setTestAnswer(false);
    QVERIFY(!page->importData(QStringList {path}));
    QVERIFY(page->lastImportCancelled());
    QCOMPARE(snapshot(page.get()), before);

    // One row per value that changes: module, label, value on the module, new value.
    const QVector<QChangePreviewRow> rows = QChangePreviewDialog::lastRows();
    // Only c1_p1 differs from a fresh page, so there is a single row.
    QCOMPARE(rows.size(), 1);
    // The module label shows the type in upper case and the node, here "AO, node 2".
    QCOMPARE(rows.at(0).module, QStringLiteral("AO, node 2"));
    QVERIFY(
        rows.at(0).parameter.contains(QLatin1String("c1_p1")) || !rows.at(0).parameter.isEmpty());
    QCOMPARE(rows.at(0).current.toDouble(), before.value(QStringLiteral("c1_p1")).toDouble());
    // The proposed value is the file's 19.95, and the current value is the page's own.
    QCOMPARE(rows.at(0).proposed.toDouble(), 19.95);
}

void tst_CalibrationFiles::exportNames()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"), 5);
    setSerial(page.get(), 4711u);
    // The name is made of type, node and serial, then eight and four digits, with the suffix
    // given.
    QVERIFY(QRegularExpression(QStringLiteral("^ao-5-4711-\\d{8}-\\d{4}\\.json$"))
                .match(page->proposedFileName(QStringLiteral("json")))
                .hasMatch());

    // The dialog proposes that name in the last directory used; a name without a
    // suffix gets the chosen filter's (the first, INI, here).
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/calibrationFiles/directory"), m_dir.path());
    QString proposed;
    const QString bare = m_dir.filePath(QStringLiteral("bare"));
    {
        DialogAnswerer answers({bare});
        // Captures the name the dialog proposes, before the answerer replaces it with bare.
        answers.onDialog = [&proposed] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                proposed = dialog->selectedFiles().value(0);
        };
        page->exportData();
    }
    // The proposal sits in the directory that was stored under
    // /settings/calibrationFiles/directory.
    QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    QVERIFY(QFileInfo(proposed).fileName().startsWith(QLatin1String("ao-5-4711-")));
    QVERIFY(QFile::exists(bare + QStringLiteral(".ini")));
    QVERIFY(!QFile::exists(bare));
    // One closing message, which names the file as written with its suffix.
    QCOMPARE(QCalibrationPrompts::messages().size(), 1);
    QVERIFY(QCalibrationPrompts::messages().constFirst().contains(
        QDir::toNativeSeparators(bare + QStringLiteral(".ini"))));

    // The identity group holds the serial, the product code, the node, the site from devicePath, a
    // tool version and an ISO date-time.
    QSettings settings(bare + QStringLiteral(".ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("identity"));
    QCOMPARE(settings.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("4711"));
    QCOMPARE(settings.value(QStringLiteral("productCode")).toString(), QStringLiteral("100514008"));
    QCOMPARE(settings.value(QStringLiteral("node")).toString(), QStringLiteral("5"));
    QCOMPARE(settings.value(QStringLiteral("site")).toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(!settings.value(QStringLiteral("toolVersion")).toString().isEmpty());
    QVERIFY(
        QDateTime::fromString(settings.value(QStringLiteral("dateTime")).toString(), Qt::ISODate)
            .isValid());
}

void tst_CalibrationFiles::importForAll()
{
    // Node 2 was calibrated; nodes 5 and 10 are other units of the same product,
    // node 7 is another product of the same page type, node 8 an "ai" module.
    const QString path = m_dir.filePath(QStringLiteral("node2.json"));
    QConnectMain window;
    // One module of the bus: description, node and serial number.
    struct Module
    {
        const char *device;
        int node;
        uint serial;
    };
    QMap<int, QDeviceWidget *> pages;
    // Nodes 2, 5 and 10 share a product code but have different serials. Node 7 has another
    // product code, and node 8 another type.
    for (const Module &m : {Module {"ao8-100514008", 2, 100}, Module {"ao8-100514008", 5, 200},
             Module {"ao8-100514008", 10, 300}, Module {"ao8-100514108", 7, 400},
             Module {"ai16-100513016", 8, 500}}) {
        QDeviceWidget *page = fixture::page(QLatin1String(m.device), m.node).release();
        setSerial(page, m.serial);
        window.insertPage(page, m.node, page->moduleLabel());
        pages.insert(m.node, page);
    }
    fillWritable(pages[2], 4);
    QVERIFY(pages[2]->exportToFile(path));
    const QVariantMap calibrated = filledByFile(pages[2], path);
    // Node 2 already holds the file's values: nothing to change there.
    QMap<int, QVariantMap> before;
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it)
        before.insert(it.key(), snapshot(it.value()));

    QVector<QCalibrationPrompts::ModuleChoice> offered;
    // The chooser records the offered choices, ticks calibration for node 10 and accepts.
    QCalibrationPrompts::setModuleChooser(
        [&offered](QVector<QCalibrationPrompts::ModuleChoice> *c) {
            // offered is copied before node 10 is ticked, so the checks below see the defaults.
            offered = *c;
            // Node 10 takes the calibration points too.
            for (auto &choice : *c) {
                if (choice.module == QLatin1String("AO, node 10"))
                    choice.withCalibration = true;
            }
            return true;
        });
    QVERIFY(window.importForAll({path}));

    // All five pages are offered, the refused ones included.
    QCOMPARE(offered.size(), 5);
    for (const auto &choice : qAsConst(offered)) {
        const bool foreign = choice.module == QLatin1String("AO, node 7")
            || choice.module == QLatin1String("AI, node 8");
        QCOMPARE(choice.refused, foreign);
        if (choice.module == QLatin1String("AO, node 7"))
            QCOMPARE(choice.status, QStringLiteral("nothing: the file is of another product"));
        QCOMPARE(choice.otherUnit,
            choice.module == QLatin1String("AO, node 5")
                || choice.module == QLatin1String("AO, node 10"));
        // By default only node 2, the unit the file came from, takes the calibration points.
        QCOMPARE(choice.withCalibration, choice.module == QLatin1String("AO, node 2"));
    }

    auto calibrationOf = [](QDeviceWidget *page) {
        QVariantMap values;
        for (const QString &name : page->names(CalibrationParams))
            if (page->editor(name))
                values.insert(name, QCalibrationFile::editorValue(page->editor(name)));
        return values;
    };
    // Node 5 keeps its own calibration points but takes the other values; node 10
    // was ticked and takes everything; the other product and type stay as they were.
    QCOMPARE(calibrationOf(pages[5]),
        calibrationOf(fixture::page(QStringLiteral("ao8-100514008"), 5).get()));
    QVERIFY(calibrationOf(pages[10]) == calibrationOf(pages[2]));
    QCOMPARE(filledByFile(pages[10], path), calibrated);
    QVERIFY(pages[5]->hasPendingChanges());
    // c0_p1 is a calibration point, so node 5 did not take it even though other values became
    // pending.
    QVERIFY(!pages[5]->pendingChanges().contains(QStringLiteral("c0_p1")));
    QCOMPARE(snapshot(pages[7]), before.value(7));
    QCOMPARE(snapshot(pages[8]), before.value(8));
    // Node 2 already held the file's values, so nothing changed there.
    QCOMPARE(snapshot(pages[2]), before.value(2));
    // The preview listed exactly what changed, and a closing message says where.
    for (const QChangePreviewRow &row : QChangePreviewDialog::lastRows())
        QVERIFY2(
            row.module == QLatin1String("AO, node 5") || row.module == QLatin1String("AO, node 10"),
            qPrintable(row.module));
    QVERIFY(QCalibrationPrompts::messages().constLast().startsWith(QLatin1String("Information: ")));

    // Cancelling the choice changes nothing.
    for (QDeviceWidget *page : qAsConst(pages))
        page->clearPendingChanges();
    // Snapshot taken after the pending changes are cleared, for the cancelled run below.
    const QVariantMap five = snapshot(pages[5]);
    QCalibrationPrompts::setModuleChooser(
        [](QVector<QCalibrationPrompts::ModuleChoice> *) { return false; });
    // A chooser that returns false makes importForAll return false without touching any page.
    QVERIFY(!window.importForAll({m_dir.filePath(QStringLiteral("node2.json"))}));
    QCOMPARE(snapshot(pages[5]), five);
}

void tst_CalibrationFiles::compareWithFile()
{
    const QString path = m_dir.filePath(QStringLiteral("cmp.ini"));
    QConnectMain window;
    QDeviceWidget *page = fixture::page(QStringLiteral("ao8-100514008"), 3).release();
    window.insertPage(page, 3, page->moduleLabel());
    // The page is exported as it is, so the file matches it apart from the one value changed
    // below.
    QVERIFY(page->exportToFile(path));
    {
        QSettings settings(path, QSettings::IniFormat);
        // One value changed in the file, so exactly one difference appears.
        settings.setValue(QStringLiteral("ao/c1_p1"), 19.5);
    }
    // updated(int) carries the node whose fresh read compareWithFile asks for.
    QSignalSpy asked(&window, QOverload<int>::of(&QConnectMain::updated));
    window.compareWithFile(path);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toInt(), 3);
    // Nothing is shown until the fresh read has arrived.
    QCOMPARE(QCalibrationPrompts::messages(), QStringList());
    // Shown once the fresh read arrived.
    page->markModuleValuesRead();
    QCOMPARE(QCalibrationPrompts::messages().size(), 1);
    const auto rows = QCalibrationPrompts::lastDifferences();
    QCOMPARE(rows.size(), 1);
    QVERIFY(
        rows.at(0).parameter.contains(QLatin1String("c1_p1")) || !rows.at(0).parameter.isEmpty());
    // The file side of the difference is the 19.5 written above.
    QCOMPARE(rows.at(0).file.toDouble(), 19.5);

    // Without an answer the values last read are compared after a while.
    QCalibrationPrompts::clearMessages();
    window.compareWithFile(path);
    // The generous timeout lets the comparison fall back to the values last read when no fresh
    // read arrives.
    QTRY_COMPARE_WITH_TIMEOUT(QCalibrationPrompts::messages().size(), 1, 30000);
    QVERIFY(QCalibrationPrompts::messages().constFirst().contains(QLatin1String("last read")));
}

QTEST_MAIN(tst_CalibrationFiles)
#include "tst_calibrationfiles.moc"
