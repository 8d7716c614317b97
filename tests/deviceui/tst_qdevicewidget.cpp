/*
 * Exercises QDeviceWidget, the page that builds editors from a device description, through Qt
 * Test. Each case builds a page with the fixture helpers and then drives it through editors,
 * buttons or setParameterValue. It observes the results through the pendingChanges map, editor
 * properties and QSignalSpy recordings of the writed and valueChanged signals. Values from the
 * module arrive via setParameterValue and become an editor's oldValue, while user edits stay
 * pending until writeData or a matching module value settles them. Access rights and the service
 * password are read from the shared QPropertyService store, which cleanup clears after each case;
 * the mode selector cases use FakeEngine to record the calls a page makes to its engine.
 */
#include "data/devicepagefixture.h"

#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "qpropertyservice.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using fixture::description;

namespace {

// Used by the access cases and the settings-file case; it contains ';' and ',', the characters the
// settings-file case shows must be quoted in an INI file to survive loading as one value.
const char TestServicePassword[] = "svc;pass,word-for-tests";

// Receives the page's engine calls.
class FakeEngine : public QObject
{
    Q_OBJECT
public:
    // One entry per slot call: the first element is a tag naming the slot, then its arguments in
    // order, so a case can compare a whole call with a single QVariantList.
    QList<QVariantList> calls;

public slots:
    // Recorded with the tag "rebuild"; modeSelector expects this call when verification by voltage
    // is switched on, with the suffixed parameter path as the last argument.
    void rebuildDevicePage(int id, int value, bool enable, const QString &path)
    {
        calls << QVariantList {QStringLiteral("rebuild"), id, value, enable, path};
    }
    // Recorded with the tag "setMode"; modeSelector expects this call whenever the reserve box is
    // toggled.
    void setMode(int id, int value, bool enable)
    {
        calls << QVariantList {QStringLiteral("setMode"), id, value, enable};
    }
};

// Returns the inner input of a QInputWidget wrapper and any other editor unchanged, so callers can
// check the actual spin box or check box whether or not the page wrapped it with a label.
QWidget *inputOf(QWidget *editor)
{
    if (auto *wrapper = qobject_cast<QInputWidget *>(editor))
        return wrapper->input();
    return editor;
}

// Reduces each captured writed emission to index, subindex and the payload as lowercase hex text,
// so expectations can be written as readable literals; a uint16 of 258 (0x0102) sent low byte
// first appears as "0201".
QList<QVariantList> writes(const QSignalSpy &spy)
{
    QList<QVariantList> result;
    for (const QVariantList &args : spy)
        result << QVariantList {
            args.at(0).toInt(), args.at(1).toInt(), args.at(2).toByteArray().toHex()};
    return result;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies rows that its namesake
// runs once each, initTestCase runs once before all cases and cleanup after every case or row.
class tst_QDeviceWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void editors_data();
    void editors();
    void editorDetails();
    void tableHeadersAndGroups();
    void labelledEditorsLineUp_data();
    void labelledEditorsLineUp();
    void namesAndLookup();
    void valueFromModule();
    void refreshKeepsTheUsersEdit();
    void editBackToModuleValue_data();
    void editBackToModuleValue();
    void calibrateWritesOnlyItsChannel();
    void writeResults_data();
    void writeResults();
    void packedValueFromModuleDoesNotWrite();
    void userChanges();
    void aoPointCalculation();
    void aoEqualPointsTurnRed();
    void packedBitWrite();
    void plainFlagIsNotPacked();
    void writeData();
    void buttons_data();
    void buttons();
    void buttonOfOtherProduct();
    void outputCalibration();
    void externallyValue();
    void accessRule_data();
    void accessRule();
    void servicePasswordFromSettingsFile();
    void modeSelector();
    void modeSelectorWithoutEngine();
    void hostileDescriptions_data();
    void hostileDescriptions();
    void dropEditors();
};

void tst_QDeviceWidget::initTestCase()
{
    // Test mode points QStandardPaths at separate test locations, so nothing the page reads or
    // saves through standard paths touches the user's real files.
    QStandardPaths::setTestModeEnabled(true);
    // Some cases wait for the page's debug messages, which are off by default.
    QLoggingCategory::setFilterRules(QStringLiteral("ortelia.ui.debug=true"));
    // Fails early, naming the file, when a description the cases load by name cannot be found,
    // instead of letting later cases fail on null editors.
    for (const char *name : {"ai8-100516008", "ai16-100513016", "ao8-100514008", "di16-100511016",
             "do8-100512008", "ai16m-100576116"})
        QVERIFY2(!description(QLatin1String(name)).isEmpty(), name);
}

void tst_QDeviceWidget::cleanup()
{
    // Both subtrees are written by accessRule rows; removing them after every case keeps a stored
    // password or session of one row from changing the rights seen by the next.
    QPropertyService::instance()->removeProperty(QStringLiteral("/settings/service"));
    QPropertyService::instance()->removeProperty(QStringLiteral("/sessions"));
}

void tst_QDeviceWidget::editors_data()
{
    // Each row gives a description file, a record name, the class the page puts in the layout, the
    // class of the input inside it, the expected range (invalid for buttons and check boxes, which
    // skips the range check) and the objectName of the group box that must hold the editor.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wrapperClass");
    QTest::addColumn<QString>("editorClass");
    QTest::addColumn<QVariant>("minimum");
    QTest::addColumn<QVariant>("maximum");
    QTest::addColumn<QString>("container");

    const QString ao = QStringLiteral("ao8-100514008");
    // Calibration point editors of "ao" pages are bare double spin boxes whose range is a band of
    // 0.21 around the nominal 4 mA and 20 mA points.
    QTest::newRow("ao low point, bare in table")
        << ao << "c0_p1"
        << "QDoubleSpinBox"
        << "QDoubleSpinBox" << QVariant(3.79) << QVariant(4.21) << "Calibration";
    QTest::newRow("ao high point")
        << ao << "c1_p8"
        << "QDoubleSpinBox"
        << "QDoubleSpinBox" << QVariant(19.79) << QVariant(20.21) << "Calibration";
    // A live table cell is wrapped, unlike the calibration points, and its uint16 range is the
    // full 0 to 65535.
    QTest::newRow("live in table, uint16")
        << ao << "output1"
        << "QInputWidget"
        << "QSpinBox" << QVariant(0) << QVariant(65535) << "Outputs";
    QTest::newRow("button") << ao << "cal_1"
                            << "QPushButton"
                            << "QPushButton" << QVariant() << QVariant() << "Calibration";
    QTest::newRow("uint8 in folder box")
        << ao << "mode1"
        << "QInputWidget"
        << "QSpinBox" << QVariant(0) << QVariant(255) << "channels";
    QTest::newRow("int8") << ao << "zeroTrim"
                          << "QInputWidget"
                          << "QSpinBox" << QVariant(-128) << QVariant(127) << "settings";
    QTest::newRow("int16") << ao << "spanTrim"
                           << "QInputWidget"
                           << "QSpinBox" << QVariant(-32768) << QVariant(32767) << "settings";
    // The expected maximum of unsigned 32-bit types is the int limit, since a QSpinBox holds an
    // int and cannot reach the upper half of the unsigned range.
    QTest::newRow("uint") << ao << "heartbeatPeriod"
                          << "QInputWidget"
                          << "QSpinBox" << QVariant(0) << QVariant(2147483647) << "settings";
    // The minimum is written as an expression because 2147483648 does not fit in an int, so
    // negating that literal would not give the int minimum as an int.
    QTest::newRow("int") << ao << "faultDelay"
                         << "QInputWidget"
                         << "QSpinBox" << QVariant(-2147483647 - 1) << QVariant(2147483647)
                         << "settings";
    QTest::newRow("uint32") << ao << "operatingHours"
                            << "QInputWidget"
                            << "QSpinBox" << QVariant(0) << QVariant(2147483647) << "settings";
    QTest::newRow("bool") << ao << "supplyOk"
                          << "QInputWidget"
                          << "QCheckBox" << QVariant() << QVariant() << "status";
    QTest::newRow("externally in table")
        << "ai8-100516008"
        << "ch0_point1"
        << "QInputWidget"
        << "QSpinBox" << QVariant(0) << QVariant(65535) << "Calibration";
    // A packed list record still gets a check box of its own, held in the "inputs" folder box.
    QTest::newRow("packed list") << "di16-100511016"
                                 << "in3"
                                 << "QInputWidget"
                                 << "QCheckBox" << QVariant() << QVariant() << "inputs";
}

void tst_QDeviceWidget::editors()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, wrapperClass);
    QFETCH(QString, editorClass);
    QFETCH(QVariant, minimum);
    QFETCH(QVariant, maximum);
    QFETCH(QString, container);

    auto page = fixture::page(file);
    QWidget *wrapper = page->editor(name);
    QVERIFY(wrapper);
    // The wrapper carries the record name as its objectName.
    QCOMPARE(wrapper->objectName(), name);
    QCOMPARE(QString::fromLatin1(wrapper->metaObject()->className()), wrapperClass);
    // The wrapper class is what sits in the layout; inputOf then reaches the spin box or check box
    // inside it.
    QWidget *editor = inputOf(wrapper);
    QVERIFY(editor);
    QCOMPARE(QString::fromLatin1(editor->metaObject()->className()), editorClass);
    if (minimum.isValid()) {
        // The range is compared as double so int and double spin boxes share one check.
        QCOMPARE(editor->property("minimum").toDouble(), minimum.toDouble());
        QCOMPARE(editor->property("maximum").toDouble(), maximum.toDouble());
    }
    // The direct parent must be the named QGroupBox, so an editor placed in some other container
    // fails here.
    QVERIFY(wrapper->parentWidget());
    QCOMPARE(wrapper->parentWidget()->objectName(), container);
    QVERIFY(qobject_cast<QGroupBox *>(wrapper->parentWidget()));
    // isVisibleTo is used instead of isVisible because the page is never shown in this case; it
    // checks that nothing between the editor and the page hides it.
    QVERIFY(wrapper->isVisibleTo(page.get()));
}

void tst_QDeviceWidget::editorDetails()
{
    auto ao = fixture::page(QStringLiteral("ao8-100514008"));

    // Records copied onto the editor.
    QWidget *c1 = ao->editor(QStringLiteral("c1_p1"));
    // c1_p1 is the second point of the first table row; the record's subindex, zero-based row and
    // value type are set on the editor as dynamic properties.
    QCOMPARE(c1->property("subindex").toInt(), 3);
    QCOMPARE(c1->property("row").toInt(), 0);
    QCOMPARE(c1->property("type").toInt(), int(QMetaType::Float));
    QCOMPARE(int(qobject_cast<QDoubleSpinBox *>(c1)->alignment()), 134);
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(c1)->singleStep(), 0.001);
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(c1)->decimals(), 5);

    // Live table cells show the real value too.
    auto *output = qobject_cast<QInputWidget *>(ao->editor(QStringLiteral("output1")));
    QVERIFY(output->realValue());
    QCOMPARE(output->decimals(), 4);
    QCOMPARE(int(output->alignment()), 134);

    // Read-only: no mouse, no focus, no spin buttons, changes not recorded.
    auto *feedback = qobject_cast<QInputWidget *>(ao->editor(QStringLiteral("feedback1")));
    QVERIFY(feedback->input()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(feedback->input()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(feedback->buttonSymbols(), QAbstractSpinBox::NoButtons);
    // Even a value set in code on the inner spin box must leave no pending entry for a read-only
    // editor.
    qobject_cast<QSpinBox *>(feedback->input())->setValue(77);
    QVERIFY(!ao->pendingChanges().contains(QStringLiteral("feedback1")));

    // Labels: the label key, else the row label of a list record.
    auto *mode = qobject_cast<QInputWidget *>(ao->editor(QStringLiteral("mode1")));
    // The label comes from the record's label key when it has one, as for mode1; the list record
    // in3 has none and takes the row label of its list.
    QCOMPARE(mode->labelText(), QStringLiteral("Channel 1 service mode"));
    auto di = fixture::page(QStringLiteral("di16-100511016"));
    QCOMPARE(qobject_cast<QInputWidget *>(di->editor(QStringLiteral("in3")))->labelText(),
        QStringLiteral("Input 3"));

    // Hidden records get no editor but a store node like every other record.
    QVERIFY(!ao->editor(QStringLiteral("hardwareRevision")));
    // names(0xffff) lists the records of every group, hidden ones included, while editor() finds
    // only records that were given a widget.
    QVERIFY(ao->names(0xffff).contains(QStringLiteral("hardwareRevision")));
    // The store path combines the address and the number 5 that the fixture gives the page with
    // the record's folder path; the calibration point starts there as a float zero.
    QVERIFY(QPropertyService::instance()->contains(
        QStringLiteral("/devices/127.0.0.1/5/service/info/hardwareRevision")));
    QCOMPARE(QPropertyService::instance()->readProperty(
                 QStringLiteral("/devices/127.0.0.1/5/calibration/c0_p1")),
        QVariant(0.0f));

    // Externally editors offer the copy button; a row label "_" makes a zero-width button.
    auto ai = fixture::page(QStringLiteral("ai8-100516008"));
    QVERIFY(qobject_cast<QInputWidget *>(ai->editor(QStringLiteral("ch1_point4")))->externally());
    auto aim = fixture::page(QStringLiteral("ai16m-100576116"));
    // A row label of "_" gives the button a maximum width of zero; the same button on the ai8 page
    // keeps the default maximum.
    QCOMPARE(aim->editor(QStringLiteral("cal_1"))->maximumWidth(), 0);
    QCOMPARE(ai->editor(QStringLiteral("cal_1"))->maximumWidth(), QWIDGETSIZE_MAX);
}

void tst_QDeviceWidget::tableHeadersAndGroups()
{
    // Row 0 of the Calibration grid holds the column headers and column 0 the row labels, so
    // channel n sits in grid row n with its editors and buttons to the right.
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    auto *box = page->findChild<QGroupBox *>(QStringLiteral("Calibration"));
    QVERIFY(box);
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    QVERIFY(grid);
    auto text = [grid](int row, int column) {
        QLayoutItem *item = grid->itemAtPosition(row, column);
        auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    QCOMPARE(text(1, 0), QStringLiteral("Channel 1"));
    QCOMPARE(text(8, 0), QStringLiteral("Channel 8"));
    QCOMPARE(text(0, 1), QStringLiteral("4 mA point, mA"));
    QCOMPARE(text(0, 2), QStringLiteral("20 mA point, mA"));
    // The button column's header is a single space rather than an empty string.
    QCOMPARE(text(0, 3), QStringLiteral(" "));
    QCOMPARE(grid->itemAtPosition(0, 1)->alignment(), Qt::AlignCenter);
    // c0 is the 4 mA column and c1 the 20 mA column, p1 to p8 the channel rows, so c1_p8 lands at
    // grid row 8, column 2.
    QCOMPARE(grid->itemAtPosition(1, 1)->widget(), page->editor(QStringLiteral("c0_p1")));
    QCOMPARE(grid->itemAtPosition(8, 2)->widget(), page->editor(QStringLiteral("c1_p8")));
    QCOMPARE(grid->itemAtPosition(1, 3)->widget(), page->editor(QStringLiteral("cal_1")));
    // The calibrate and reset buttons of a row sit in columns 3 and 4, beside the row's two point
    // editors.
    QCOMPARE(grid->itemAtPosition(1, 4)->widget(), page->editor(QStringLiteral("res_1")));
    QCOMPARE(box->title(), QStringLiteral("Calibration"));

    // Named groups sit in the first page row: live left, calibration and service right.
    auto *pageGrid = qobject_cast<QGridLayout *>(page->layout());
    QCOMPARE(pageGrid->itemAtPosition(0, 1)->widget(), box);
    QCOMPARE(pageGrid->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("Outputs"));
    // Folder boxes are titled with a capital.
    QCOMPARE(page->findChild<QGroupBox *>(QStringLiteral("channels"))->title(),
        QStringLiteral("Channels"));
    // Spacers close the page grid below and to the right.
    bool vertical = false;
    bool horizontal = false;
    // Every layout item is scanned because spacers have no grid position to query; a spacer counts
    // only when it expands in exactly one direction.
    for (int i = 0; i < pageGrid->count(); ++i) {
        if (QSpacerItem *spacer = pageGrid->itemAt(i)->spacerItem()) {
            vertical |= spacer->expandingDirections() == Qt::Vertical;
            horizontal |= spacer->expandingDirections() == Qt::Horizontal;
        }
    }
    QVERIFY(vertical && horizontal);
}

void tst_QDeviceWidget::labelledEditorsLineUp_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");

    // Each row names a group box whose wrapped editors must line up; the check runs on a shown
    // page.
    QTest::newRow("ai status") << "ai8-100516008"
                               << "status";
    QTest::newRow("ai settings") << "ai8-100516008"
                                 << "settings";
    QTest::newRow("di inputs") << "di16-100511016"
                               << "inputs";
}

void tst_QDeviceWidget::labelledEditorsLineUp()
{
    QFETCH(QString, file);
    QFETCH(QString, box);

    auto page = fixture::page(file);
    // The page is shown at a real size so its layouts assign final geometry; before that the
    // positions compared below would mean nothing.
    page->resize(1200, 1000);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto *group = page->findChild<QGroupBox *>(box);
    QVERIFY(group);
    QSet<int> left;
    QSet<int> right;
    int rows = 0;
    // Only direct children are taken, so wrappers inside another box of the group are not compared
    // with this column.
    for (QInputWidget *row :
        group->findChildren<QInputWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        QLabel *label = row->label();
        QWidget *input = row->input();
        QVERIFY(label && input);
        ++rows;
        // Inputs are mapped into group coordinates because each sits in its own wrapper; a single
        // distinct left edge and a single right edge over all rows means the inputs form one
        // aligned column.
        left << input->mapTo(group, QPoint()).x();
        right << input->mapTo(group, QPoint(input->width(), 0)).x();
        // The label text keeps a gap to its editor.
        const int textEnd = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(input->x() - textEnd >= 4, qPrintable(label->text()));
    }
    // At least three rows make the one-edge check meaningful; a single row would pass it
    // trivially.
    QVERIFY(rows >= 3);
    QCOMPARE(left.size(), 1);
    QCOMPARE(right.size(), 1);
}

void tst_QDeviceWidget::namesAndLookup()
{
    // Built directly rather than through fixture::page so the state before the first names() call
    // can be seen; setIdentity comes before buildFromDescription here and in the mode selector
    // cases.
    QDeviceWidget page;
    fixture::setIdentity(&page, description(QStringLiteral("ao8-100514008")), 7, QString());
    page.buildFromDescription(description(QStringLiteral("ao8-100514008")));

    // Nothing is found by name before the names were asked for once.
    QVERIFY(!page.address(QStringLiteral("c1_p1")).found);

    // Group codes 1, 2 and 3 select calibration, live and service records, and 0xffff selects all;
    // the sizes add up, so no record is listed in two groups.
    const QStringList calibration = page.names(1);
    // 16 calibration records: two points for each of eight rows, listed row by row with c0 before
    // c1, so c0_p1 is followed by c1_p1.
    QCOMPARE(calibration.size(), 16);
    QCOMPARE(calibration.first(), QStringLiteral("c0_p1"));
    QCOMPARE(calibration.at(1), QStringLiteral("c1_p1"));
    const QStringList live = page.names(2);
    QVERIFY(live.contains(QStringLiteral("output8")));
    QVERIFY(live.contains(QStringLiteral("supplyVoltage")));
    QVERIFY(!live.contains(QStringLiteral("c0_p1")));
    const QStringList service = page.names(3);
    QVERIFY(service.contains(QStringLiteral("cal_1")) && service.contains(QStringLiteral("mode8")));
    QCOMPARE(page.names(0xffff).size(), calibration.size() + live.size() + service.size());

    // c1_p2 is column 1 of the second row; row is zero-based, so the second row reads 1.
    const QDeviceWidget::Address a = page.address(QStringLiteral("c1_p2"));
    QVERIFY(a.found);
    QCOMPARE(a.index, 0x2100);
    QCOMPARE(a.subindex, 5);
    QCOMPARE(a.type, int(QMetaType::Float));
    QCOMPARE(a.row, 1);
    const QDeviceWidget::Address mode = page.address(QStringLiteral("mode3"));
    QCOMPARE(mode.index, 8194);
    QCOMPARE(mode.subindex, 1);

    // An unknown name gives found false and -1 in every numeric field, so callers must test found
    // before using index or subindex.
    const QDeviceWidget::Address missing = page.address(QStringLiteral("nothing"));
    QVERIFY(!missing.found);
    QCOMPARE(missing.index, -1);
    QCOMPARE(missing.subindex, -1);
    QCOMPARE(missing.type, -1);
    QCOMPARE(missing.row, -1);
}

void tst_QDeviceWidget::valueFromModule()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    auto *point = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("ch1_point2")));
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);

    // A module value sets the wrapper, its inner spin box and the oldValue property together;
    // oldValue is the baseline later edits are compared with.
    page->setParameterValue(QStringLiteral("ch1_point2"), 50000);
    QCOMPARE(point->value(), QVariant(50000));
    QCOMPARE(qobject_cast<QSpinBox *>(point->input())->value(), 50000);
    QCOMPARE(point->property("oldValue"), QVariant(50000));
    // A value from the module is the original, never an edit.
    QVERIFY(!page->hasPendingChanges());
    QCOMPARE(changed.count(), 0);

    // The same value again changes nothing; unknown names are ignored.
    page->setParameterValue(QStringLiteral("ch1_point2"), 50000);
    page->setParameterValue(QStringLiteral("noSuchName"), 1);
    QVERIFY(!page->hasPendingChanges());
    QCOMPARE(changed.count(), 0);

    // "ao" point editors show the nominal current, whatever the module holds.
    auto ao = fixture::page(QStringLiteral("ao8-100514008"));
    // On "ao" pages the point editors show and keep as oldValue the nominal current of their
    // column, 20.0 for c1 and 4.0 for c0, so the module's 7 is never displayed.
    ao->setParameterValue(QStringLiteral("c1_p3"), 7);
    ao->setParameterValue(QStringLiteral("c0_p3"), 7);
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(ao->editor(QStringLiteral("c1_p3")))->value(), 20.0);
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(ao->editor(QStringLiteral("c0_p3")))->value(), 4.0);
    QCOMPARE(ao->editor(QStringLiteral("c1_p3"))->property("oldValue").toDouble(), 20.0);
}

// Live and refreshed values never become edits; an edit the user has not written stays on
// screen through refreshes until the module holds it.
void tst_QDeviceWidget::refreshKeepsTheUsersEdit()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // Every live record and one setting are fed first, so the later edit has a module value to
    // differ from.
    for (const QString &name : page->names(2))
        page->setParameterValue(name, 1234);
    page->setParameterValue(QStringLiteral("filterDepth"), 4);
    QVERIFY(!page->hasPendingChanges());

    auto *depth = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("filterDepth")));
    auto *spin = qobject_cast<QSpinBox *>(depth->input());
    // An edit through the spin box records the new value as pending, sets the wrapper's pending
    // property and names it as the last edit.
    spin->setValue(12);
    QCOMPARE(page->pendingChanges(), (QVariantMap {{QStringLiteral("filterDepth"), 12}}));
    QVERIFY(depth->property("pending").toBool());
    QCOMPARE(page->lastEditNames(), QStringList {QStringLiteral("filterDepth")});

    // Another value from the module: the original changes, the edit stays.
    for (const QString &name : page->names(2))
        page->setParameterValue(name, 4321);
    page->setParameterValue(QStringLiteral("filterDepth"), 6);
    QCOMPARE(spin->value(), 12);
    QCOMPARE(depth->property("oldValue"), QVariant(6));
    QCOMPARE(page->pendingChanges(), (QVariantMap {{QStringLiteral("filterDepth"), 12}}));

    // The module holds the edited value: nothing is left to write.
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    // Once the module reports 12 the edit equals the original, so the entry is dropped and
    // valueChanged fires once with false, meaning nothing is pending any more.
    page->setParameterValue(QStringLiteral("filterDepth"), 12);
    QVERIFY(!page->hasPendingChanges());
    QVERIFY(!depth->property("pending").toBool());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toBool(), false);
}

void tst_QDeviceWidget::editBackToModuleValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("module");
    QTest::addColumn<QVariant>("edit");

    // One row is a wrapped calibration code in a table, the other a plain setting, so both editor
    // kinds are checked.
    QTest::newRow("4 mA code") << "ch0_point1" << QVariant(10520) << QVariant(10600);
    QTest::newRow("setting") << "filterDepth" << QVariant(4) << QVariant(12);
}

// Pending means different from the module: an edit taken back to the module's value is no
// change any more, and a later edit makes it one again.
void tst_QDeviceWidget::editBackToModuleValue()
{
    QFETCH(QString, name);
    QFETCH(QVariant, module);
    QFETCH(QVariant, edit);

    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // The module value is set first, so oldValue holds it before any edit.
    page->setParameterValue(name, module);
    QWidget *editor = page->editor(name);
    QVERIFY(editor);
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    // Setting the value property must count as an edit just as typing does; pending is judged
    // against oldValue.
    editor->setProperty("value", edit);
    QCOMPARE(page->pendingChanges(), (QVariantMap {{name, edit}}));
    QVERIFY(editor->property("pending").toBool());

    // Going back to the module's number removes the entry, and the last valueChanged reports
    // false.
    editor->setProperty("value", module);
    QVERIFY(!page->hasPendingChanges());
    QVERIFY(!editor->property("pending").toBool());
    QCOMPARE(changed.last().at(0).toBool(), false);

    // The entry returns, so leaving the pending state does not block later edits of the same
    // editor.
    editor->setProperty("value", edit);
    QCOMPARE(page->pendingChanges(), (QVariantMap {{name, edit}}));
}

// Calibrating a channel writes that channel's points only, whatever else is pending (an
// import, say); the rest stays pending.
void tst_QDeviceWidget::calibrateWritesOnlyItsChannel()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // The two row-2 points get values, then clearPendingChanges forgets them as edits while the
    // editors keep showing them; the four later edits form the unrelated pending set.
    page->editor(QStringLiteral("ch0_point2"))->setProperty("value", 11000);
    page->editor(QStringLiteral("ch1_point2"))->setProperty("value", 52000);
    page->clearPendingChanges();
    for (const char *other : {"ch0_point1", "ch1_point1", "ch0_point3", "filterDepth"})
        page->editor(QLatin1String(other))->setProperty("value", 77);
    const QVariantMap imported = page->pendingChanges();
    QCOMPARE(imported.size(), 4);

    QSignalSpy spy(page.get(), &QDeviceWidget::writed);
    // cal_2 writes only row 2's two points, at subindices 4 and 5: 11000 is 0x2AF8, sent low byte
    // first as "f82a", and 52000 is 0xCB20, sent as "20cb".
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("cal_2")))->click();
    QCOMPARE(writes(spy),
        (QList<QVariantList> {{0x2100, 4, QByteArray("f82a")}, {0x2100, 5, QByteArray("20cb")}}));
    QCOMPARE(page->lastEditNames(),
        (QStringList {QStringLiteral("ch0_point2"), QStringLiteral("ch1_point2")}));
    // Every imported entry must still be pending, with its value unchanged, after the calibration
    // write.
    for (auto it = imported.constBegin(); it != imported.constEnd(); ++it)
        QCOMPARE(page->pendingChanges().value(it.key()), it.value());
}

void tst_QDeviceWidget::writeResults_data()
{
    // Each row pairs a write outcome with the writeState text the field shows and whether its
    // value stays pending; only an acknowledgement settles the edit.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<bool>("stillPending");

    QTest::newRow("acknowledged") << int(QDeviceWidget::WriteAcknowledged) << "acknowledged"
                                  << false;
    QTest::newRow("failed") << int(QDeviceWidget::WriteFailed) << "failed" << true;
    QTest::newRow("differs") << int(QDeviceWidget::WriteDiffers) << "differs" << true;
}

// The outcome reported while a value is written marks that field only.
void tst_QDeviceWidget::writeResults()
{
    QFETCH(int, state);
    QFETCH(QString, mark);
    QFETCH(bool, stillPending);

    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    auto *depth = page->editor(QStringLiteral("filterDepth"));
    auto *point = page->editor(QStringLiteral("ch1_point2"));
    depth->setProperty("value", 12);
    point->setProperty("value", 50000);
    const QString reason = QStringLiteral("Module 5 refused the write");
    const auto address = page->address(QStringLiteral("filterDepth"));
    // The handler runs during the writed emission, on the page's own thread, and answers only for
    // filterDepth's address, so ch1_point2 is written without any outcome.
    connect(page.get(), &QDeviceWidget::writed, page.get(),
        [&](int index, int subindex, const QByteArray &) {
            if (index == address.index && subindex == address.subindex)
                page->setWriteResult(index, subindex, QDeviceWidget::WriteState(state), reason);
            return true;
        });
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    // The true argument makes writeData emit writed for each entry; the writeData case shows that
    // false emits nothing.
    page->writeData(page->pendingChanges(), true);

    QCOMPARE(depth->property("writeState").toString(), mark);
    QCOMPARE(page->pendingChanges().contains(QStringLiteral("filterDepth")), stillPending);
    QCOMPARE(depth->property("pending").toBool(), stillPending);
    // The refusal reason is added to the tooltip for failed and differing writes, not after an
    // acknowledgement.
    QCOMPARE(depth->toolTip().contains(reason), state != QDeviceWidget::WriteAcknowledged);
    // The other value had no answer: unmarked, still pending.
    QCOMPARE(point->property("writeState").toString(), QString());
    QVERIFY(page->pendingChanges().contains(QStringLiteral("ch1_point2")));
    // valueChanged ends with true because ch1_point2 is still pending, whatever filterDepth's
    // outcome was.
    QCOMPARE(changed.last().at(0).toBool(), true);
    if (state == QDeviceWidget::WriteAcknowledged) {
        // The acknowledgement flashes once.
        QTRY_COMPARE_WITH_TIMEOUT(depth->property("writeState").toString(), QString(), 20000);
    }
}

void tst_QDeviceWidget::packedValueFromModuleDoesNotWrite()
{
    auto page = fixture::page(QStringLiteral("do8-100512008"));
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    // All outputs share one packed integer; 0x21 has bits 0 and 5 set, so q0 and q5 are ticked and
    // q4 is not.
    for (const QString &name : page->names(2))
        page->setParameterValue(name, QVariant(uint(0x21)));
    auto checked = [&page](const char *name) {
        auto *w = qobject_cast<QInputWidget *>(page->editor(QLatin1String(name)));
        return qobject_cast<QCheckBox *>(w->input())->isChecked();
    };
    QVERIFY(checked("q0"));
    QVERIFY(!checked("q4"));
    QVERIFY(checked("q5"));
    // The oldValue of a packed bit is a check state, 2 for Qt::Checked, not the bit's 0 or 1.
    QCOMPARE(page->editor(QStringLiteral("q5"))->property("oldValue"), QVariant(2));
    // Spreading a module value over the check boxes must not be taken for user toggles, so nothing
    // is written or pending.
    QCOMPARE(written.count(), 0);
    QVERIFY(!page->hasPendingChanges());

    // Toggling a bit afterwards writes the whole integer as read, with that bit changed.
    auto *q1 = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("q1")));
    // Ticking q1 sets bit 1 in the integer as read: 0x21 | 0x02 is 0x23, written as four bytes,
    // low byte first.
    qobject_cast<QCheckBox *>(q1->input())->setChecked(true);
    QCOMPARE(writes(written), (QList<QVariantList> {{0x6200, 1, QByteArray("23000000")}}));
}

void tst_QDeviceWidget::userChanges()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    auto *depth = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("filterDepth")));
    // A single edit gives exactly one valueChanged, whose true argument means the page now has
    // pending changes.
    qobject_cast<QSpinBox *>(depth->input())->setValue(12);
    QCOMPARE(page->pendingChanges(), (QVariantMap {{QStringLiteral("filterDepth"), 12}}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);

    // A double on a page other than "ao" is recorded as it is.
    QVariantMap floatPage {
        {QStringLiteral("name"), QStringLiteral("xx")},
        {QStringLiteral("gain"),
            QVariantMap {{QStringLiteral("index"), 0x3000}, {QStringLiteral("subindex"), 1},
                {QStringLiteral("type"), QStringLiteral("float")}}},
    };
    auto xx = fixture::page(floatPage);
    auto *gain = qobject_cast<QInputWidget *>(xx->editor(QStringLiteral("gain")));
    qobject_cast<QDoubleSpinBox *>(gain->input())->setValue(2.5);
    // Recorded as the plain 2.5 typed, unlike the "ao" point editors, whose currents are turned
    // into calibration figures.
    QCOMPARE(xx->pendingChanges().value(QStringLiteral("gain")), QVariant(2.5));
}

void tst_QDeviceWidget::aoPointCalculation()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    auto *low = qobject_cast<QDoubleSpinBox *>(page->editor(QStringLiteral("c0_p2")));
    auto *high = qobject_cast<QDoubleSpinBox *>(page->editor(QStringLiteral("c1_p2")));
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    // High is set first, then low moves away and back to 4.0, so the final pair is 4.0 and 20.0 mA
    // while both editors have changed.
    high->setValue(20.0);
    low->setValue(4.21);
    low->setValue(4.0);

    const double gain = 43691.0 / 43690.0; // codes 10922 and 54612
    // The pending values are not the currents typed: c0_p2 holds the gain and c1_p2 the offset
    // computed from the pair.
    const QVariantMap pending = page->pendingChanges();
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.value(QStringLiteral("c0_p2")).toDouble(), gain);
    QCOMPARE(pending.value(QStringLiteral("c1_p2")).toDouble(), 10922.0 - 10922.0 * gain);
    // White backgrounds mark the pair as usable; aoEqualPointsTurnRed covers the red case.
    QCOMPARE(low->styleSheet(), QStringLiteral("background-color: white"));
    QCOMPARE(high->styleSheet(), QStringLiteral("background-color: white"));
    QVERIFY(changed.count() >= 1);

    // Written as single precision floats to the point objects.
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    // writeData without a flag emits; the gain goes to subindex 4, encoded by encodeValue as a
    // single precision float.
    page->writeData(pending);
    QCOMPARE(written.count(), 2);
    QCOMPARE(written.at(0).at(1).toInt(), 4);
    QCOMPARE(written.at(0).at(2).toByteArray(), QDeviceWidget::encodeValue(QMetaType::Float, gain));
    QCOMPARE(written.at(1).at(1).toInt(), 5);
}

void tst_QDeviceWidget::aoEqualPointsTurnRed()
{
    // Point editors labelled without "_p" keep the float range, so both can be equal.
    auto point = [](int subindex, const QString &label) {
        // Builds a float record at index 0x2100 with a label that lacks "_p", so the editor keeps
        // the full float range.
        return QVariantMap {{QStringLiteral("index"), 0x2100},
            {QStringLiteral("subindex"), subindex},
            {QStringLiteral("type"), QStringLiteral("float")}, {QStringLiteral("label"), label}};
    };
    QVariantMap description {
        {QStringLiteral("name"), QStringLiteral("ao")},
        {QStringLiteral("calibration"),
            QVariantMap {{QStringLiteral("c0_p1"), point(2, QStringLiteral("Low"))},
                {QStringLiteral("c1_p1"), point(3, QStringLiteral("High"))}}},
    };
    auto page = fixture::page(description);
    auto *low = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("c0_p1")));
    auto *high = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("c1_p1")));
    // High is brought to 4.0 and its edit forgotten, so the next edit leaves two equal points.
    qobject_cast<QDoubleSpinBox *>(high->input())->setValue(4.0);
    page->clearPendingChanges();
    qobject_cast<QDoubleSpinBox *>(low->input())->setValue(4.0);
    // With equal points the span between them is zero; nothing is recorded and both editors turn
    // red.
    QVERIFY(!page->hasPendingChanges());
    QCOMPARE(low->styleSheet(), QStringLiteral("background-color: red"));
    QCOMPARE(high->styleSheet(), QStringLiteral("background-color: red"));

    // A usable pair clears the marking again.
    qobject_cast<QDoubleSpinBox *>(high->input())->setValue(20.0);
    QCOMPARE(high->styleSheet(), QStringLiteral("background-color: white"));
    QCOMPARE(low->styleSheet(), QStringLiteral("background-color: white"));
    // Both points become pending together: the gain and offset entries come from the pair, not
    // from one editor.
    QCOMPARE(page->pendingChanges().size(), 2);

    // A point that is no number is no usable pair either.
    page->clearPendingChanges();
    // NaN fails the check too; the earlier entries were cleared, so none may come back.
    qobject_cast<QDoubleSpinBox *>(low->input())->setValue(qQNaN());
    QVERIFY(!page->hasPendingChanges());
    QCOMPARE(low->styleSheet(), QStringLiteral("background-color: red"));
}

void tst_QDeviceWidget::packedBitWrite()
{
    auto page = fixture::page(QStringLiteral("do8-100512008"));
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);
    auto *q5 = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("q5")));
    // Ticking q5 on an integer with no bits set writes bit 5 alone, 0x20, at once, without waiting
    // for writeData.
    qobject_cast<QCheckBox *>(q5->input())->setChecked(true);

    QCOMPARE(writes(written), (QList<QVariantList> {{0x6200, 1, QByteArray("20000000")}}));
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.first().first().toBool(), true);
    // The pending entry holds the check state, 2, not the bit value.
    QCOMPARE(page->pendingChanges().value(QStringLiteral("q5")), QVariant(2));

    // Once packed, every write is the packed integer.
    written.clear();
    // An entry named for another bit is still sent as the page's packed integer at the shared
    // index and subindex.
    page->writeData(QVariantMap {{QStringLiteral("q7"), 2}});
    QCOMPARE(writes(written), (QList<QVariantList> {{0x6200, 1, QByteArray("20000000")}}));
    // Unchecking back to the value read removes the pending entry and clears the bit.
    q5->setProperty("oldValue", 0);
    written.clear();
    qobject_cast<QCheckBox *>(q5->input())->setChecked(false);
    QVERIFY(!page->pendingChanges().contains(QStringLiteral("q5")));
    QCOMPARE(writes(written), (QList<QVariantList> {{0x6200, 1, QByteArray("00000000")}}));
}

void tst_QDeviceWidget::plainFlagIsNotPacked()
{
    QVariantMap description {
        {QStringLiteral("name"), QStringLiteral("xx")},
        {QStringLiteral("service"),
            QVariantMap {
                {QStringLiteral("enable"),
                    QVariantMap {{QStringLiteral("index"), 0x3000}, {QStringLiteral("subindex"), 1},
                        {QStringLiteral("type"), QStringLiteral("bool")}}},
                {QStringLiteral("limit"),
                    QVariantMap {{QStringLiteral("index"), 0x3000}, {QStringLiteral("subindex"), 2},
                        {QStringLiteral("type"), QStringLiteral("uint16")}}}}},
    };
    auto page = fixture::page(description);
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    auto *enable = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("enable")));
    // A bool without packing is not written on toggle; it only becomes pending with check state 2.
    qobject_cast<QCheckBox *>(enable->input())->setChecked(true);
    QCOMPARE(written.count(), 0);
    QCOMPARE(page->pendingChanges().value(QStringLiteral("enable")), QVariant(2));

    // Other parameters are still written one by one; a bool goes out without bytes.
    page->writeData(QVariantMap {{QStringLiteral("enable"), 2}, {QStringLiteral("limit"), 258}});
    QCOMPARE(writes(written),
        (QList<QVariantList> {{0x3000, 1, QByteArray()}, {0x3000, 2, QByteArray("0201")}}));
}

void tst_QDeviceWidget::writeData()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    QSignalSpy changed(page.get(), &QDeviceWidget::valueChanged);

    // Key order; unknown names skipped; no emission without flag_write.
    const QVariantMap changes {{QStringLiteral("zeroTrim"), -3}, {QStringLiteral("output2"), 1000},
        {QStringLiteral("unknown"), 1}};
    // With false nothing is emitted, and valueChanged reports true because the entries are now
    // pending.
    page->writeData(changes, false);
    QCOMPARE(written.count(), 0);
    QCOMPARE(changed.takeFirst().first().toBool(), true);

    // The default call emits: output2 as uint16 1000 (0x03E8) gives "e803", and zeroTrim as int8
    // -3 gives "fd".
    page->writeData(changes);
    QCOMPARE(writes(written),
        (QList<QVariantList> {{0x2200, 2, QByteArray("e803")}, {0x2310, 3, QByteArray("fd")}}));
    // After writing, what counts is whether the page still has anything pending.
    QCOMPARE(changed.takeFirst().first().toBool(), false);

    written.clear();
    // An empty map writes nothing but still emits valueChanged, with false since nothing is
    // pending.
    page->writeData(QVariantMap());
    QCOMPARE(written.count(), 0);
    QCOMPARE(changed.takeFirst().first().toBool(), false);
}

void tst_QDeviceWidget::buttons_data()
{
    // Columns: description file, button name, editor values set beforehand, values the editors
    // must show after the click, and the writes expected.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("shown");
    QTest::addColumn<QList<QVariantList>>("written");

    const QString ai8 = QStringLiteral("ai8-100516008");
    const QString ai16 = QStringLiteral("ai16-100513016");
    const QString ao8 = QStringLiteral("ao8-100514008");
    const QVariantMap points {
        {QStringLiteral("ch0_point2"), 11000}, {QStringLiteral("ch1_point2"), 52000}};

    // Resetting row 2 replaces its two point values and expects ch1_point1 at 0; nothing is
    // written.
    QTest::newRow("ai8 reset row 2")
        << ai8 << "res_2" << points
        << QVariantMap {{QStringLiteral("ch1_point2"), 52428},
               {QStringLiteral("ch0_point2"), 10486}, {QStringLiteral("ch1_point1"), 0}}
        << QList<QVariantList>();
    // Calibrating row 2 writes the two prepared points, with the same bytes as in
    // calibrateWritesOnlyItsChannel.
    QTest::newRow("ai8 calibrate row 2")
        << ai8 << "cal_2" << points << QVariantMap()
        << QList<QVariantList> {{0x2100, 4, QByteArray("f82a")}, {0x2100, 5, QByteArray("20cb")}};
    QTest::newRow("ai16 reset row 3")
        << ai16 << "res_3" << QVariantMap()
        << QVariantMap {{QStringLiteral("ch1_point3"), 13200}, {QStringLiteral("ch0_point3"), 2640}}
        << QList<QVariantList>();
    QTest::newRow("ai16 calibrate row 3")
        << ai16 << "cal_3"
        << QVariantMap {{QStringLiteral("ch0_point3"), 2640}, {QStringLiteral("ch1_point3"), 13200}}
        << QVariantMap()
        << QList<QVariantList> {{0x2100, 6, QByteArray("500a")}, {0x2100, 7, QByteArray("9033")}};
    // The ao reset puts the nominal 4 and 20 mA back into row 1's point editors without writing.
    QTest::newRow("ao reset row 1")
        << ao8 << "res_1" << QVariantMap()
        << QVariantMap {{QStringLiteral("c0_p1"), 4.0}, {QStringLiteral("c1_p1"), 20.0}}
        << QList<QVariantList>();
    // set_4 writes output4's value, 30000, which is 0x7530 sent low byte first.
    QTest::newRow("ao set output row 4")
        << ao8 << "set_4" << QVariantMap {{QStringLiteral("output4"), 30000}} << QVariantMap()
        << QList<QVariantList> {{0x2200, 4, QByteArray("3075")}};
}

void tst_QDeviceWidget::buttons()
{
    QFETCH(QString, file);
    QFETCH(QString, button);
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, shown);
    QFETCH(QList<QVariantList>, written);

    auto page = fixture::page(file);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        page->editor(it.key())->setProperty("value", it.value());
    // Forgetting the prepared values as edits leaves only what the click itself writes.
    page->clearPendingChanges();

    QSignalSpy spy(page.get(), &QDeviceWidget::writed);
    auto *push = qobject_cast<QPushButton *>(page->editor(button));
    QVERIFY(push);
    // A button the access rule disables would ignore the click, so the button must be enabled
    // first.
    QVERIFY(push->isEnabled());
    push->click();

    // Values are read from the inner input when the editor is wrapped, else from the bare editor,
    // and compared as doubles so int and double editors share the check.
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
        auto *w = qobject_cast<QInputWidget *>(page->editor(it.key()));
        QWidget *input = w ? w->input() : page->editor(it.key());
        QCOMPARE(input->property("value").toDouble(), it.value().toDouble());
    }
    QCOMPARE(writes(spy), written);
}

void tst_QDeviceWidget::buttonOfOtherProduct()
{
    // A product without calibration rows: a button writes what is pending, a reset
    // button writes nothing.
    auto button = [](int column) {
        // Each button is a table cell in row 0 at index 0x2300, with a subindex one more than its
        // column.
        return QVariantMap {{QStringLiteral("index"), 0x2300},
            {QStringLiteral("subindex"), column + 1},
            {QStringLiteral("type"), QStringLiteral("button")},
            {QStringLiteral("groupType"), QStringLiteral("table")}, {QStringLiteral("row"), 0},
            {QStringLiteral("column"), column},
            {QStringLiteral("rowLabels"), QStringLiteral("Go")}};
    };
    const QVariantMap description {
        {QStringLiteral("name"), QStringLiteral("xx")},
        {QStringLiteral("productCode"), QStringLiteral("42")},
        {QStringLiteral("calibration"),
            QVariantMap {{QStringLiteral("limit"),
                QVariantMap {{QStringLiteral("index"), 0x3000}, {QStringLiteral("subindex"), 2},
                    {QStringLiteral("type"), QStringLiteral("uint16")}}}}},
        {QStringLiteral("service"),
            QVariantMap {
                {QStringLiteral("go_1"), button(0)}, {QStringLiteral("res_1"), button(1)}}},
    };
    auto page = fixture::page(description);
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    // With nothing pending, the go button writes nothing.
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("go_1")))->click();
    QCOMPARE(written.count(), 0); // nothing pending

    auto *limit = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("limit")));
    qobject_cast<QSpinBox *>(limit->input())->setValue(258);
    // The reset button writes nothing even though limit is pending; go then writes limit, 258, as
    // "0201".
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("res_1")))->click();
    QCOMPARE(written.count(), 0);
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("go_1")))->click();
    QCOMPARE(writes(written), (QList<QVariantList> {{0x3000, 2, QByteArray("0201")}}));
}

void tst_QDeviceWidget::outputCalibration()
{
    auto page = fixture::page(QStringLiteral("ao8-100514008"));
    QSignalSpy written(page.get(), &QDeviceWidget::writed);
    // 4.0 and 20.0 mA: low 10922.5, high 54612.5 -> gain 1, offset 0.
    page->editor(QStringLiteral("c0_p3"))->setProperty("value", 4.0);
    page->editor(QStringLiteral("c1_p3"))->setProperty("value", 20.0);
    page->clearPendingChanges();
    // The click replaces both points with figures: c0_p3 takes the gain and c1_p3 the offset,
    // written as floats to subindices 6 and 7, where 1.0f encodes as "0000803f" and 0.0f as zeros.
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("cal_3")))->click();
    QCOMPARE(page->pendingChanges().value(QStringLiteral("c0_p3")).toDouble(), 1.0);
    QCOMPARE(page->pendingChanges().value(QStringLiteral("c1_p3")).toDouble(), 0.0);
    QCOMPARE(writes(written),
        (QList<QVariantList> {
            {0x2100, 6, QByteArray("0000803f")}, {0x2100, 7, QByteArray("00000000")}}));

    // 4.1 and 19.9 mA, computed in single precision.
    page->editor(QStringLiteral("c0_p3"))->setProperty("value", 4.1);
    page->editor(QStringLiteral("c1_p3"))->setProperty("value", 19.9);
    page->clearPendingChanges();
    qobject_cast<QPushButton *>(page->editor(QStringLiteral("cal_3")))->click();
    // Each current is multiplied by 2730.625 in float; the gain is 43690 over the span and the
    // offset (high - 5 * low) / 4. For 4.0 and 20.0 mA that gives 10922.5 and 54612.5, a span of
    // 43690, gain 1 and offset (54612.5 - 54612.5) / 4 = 0.
    const float low = float(4.1) * 2730.625f;
    const float high = float(19.9) * 2730.625f;
    QCOMPARE(
        page->pendingChanges().value(QStringLiteral("c0_p3")).toFloat(), 43690.0f / (high - low));
    QCOMPARE(
        page->pendingChanges().value(QStringLiteral("c1_p3")).toFloat(), (high - 5 * low) * 0.25f);
}

void tst_QDeviceWidget::externallyValue()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // raw3 holds the live value that row 3's copy action takes.
    page->setParameterValue(QStringLiteral("raw3"), 12345);
    auto *point = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("ch0_point3")));
    page->clearPendingChanges();
    // The debug line exists only because initTestCase enabled the category; ignoreMessage also
    // makes the test fail if that line never appears.
    QTest::ignoreMessage(QtDebugMsg, "QDeviceWidget::externallyValue val= QVariant(int, 12345)");
    // Triggering the copy action puts the live value into the point and records it as pending.
    point->copyAction()->trigger();
    QCOMPARE(point->value(), QVariant(12345));
    QCOMPARE(page->pendingChanges().value(QStringLiteral("ch0_point3")), QVariant(12345));
    // Another row is untouched.
    QVERIFY(!qobject_cast<QInputWidget *>(page->editor(QStringLiteral("ch0_point2")))
                 ->value()
                 .isValid());
}

void tst_QDeviceWidget::accessRule_data()
{
    // Each row stores a password setting or none, builds a page for a session's username and
    // password, and expects whether it is a service session and whether the calibration and other
    // buttons are enabled.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("calibrateEnabled");
    QTest::addColumn<bool>("otherEnabled");

    const QString pass = QLatin1String(TestServicePassword);
    const QString ai = QStringLiteral("ai8-100516008");
    const QString ao = QStringLiteral("ao8-100514008");
    // A service session is username "user" with the stored password; on ai pages it disables both
    // cal_1 and res_1.
    QTest::newRow("service session")
        << QVariant(pass) << ai << "user" << pass << true << false << false;
    QTest::newRow("other user") << QVariant(pass) << ai << "admin" << pass << false << true << true;
    QTest::newRow("wrong password") << QVariant(pass) << ai << "user"
                                    << "svc" << false << true << true;
    QTest::newRow("no setting") << QVariant() << ai << "user" << pass << false << true << true;
    QTest::newRow("empty setting, empty password")
        << QVariant(QString()) << ai << "user" << QString() << false << true << true;
    // The setting stored as the list a comma split would give must still match the whole password.
    QTest::newRow("setting read as a list")
        << QVariant(pass.split(QLatin1Char(','))) << ai << "user" << pass << true << false << false;
    // On "ao" pages buttons whose text names neither "cal" nor "res" stay usable
    // (the sample's "Calibrate" and "Reset" are capitalised, so they stay too).
    QTest::newRow("ao service session")
        << QVariant(pass) << ao << "user" << pass << true << true << true;
    // "ao fixture" is no file name: accessRule builds the page from aoButtons instead.
    QTest::newRow("ao buttons named cal/res") << QVariant(pass) << "ao fixture"
                                              << "user" << pass << true << false << true;
    QTest::newRow("ao buttons, no setting") << QVariant() << "ao fixture"
                                            << "user" << pass << false << true << true;
}

// An "ao" page with a calibration button "cal" and another button "set".
static QVariantMap aoButtons()
{
    // Each button is a table cell in the Calibration group, at index 0x2300 plus its column, with
    // the given text as its row label.
    auto button = [](int column, const QString &text) {
        return QVariantMap {{QStringLiteral("index"), 0x2300 + column},
            {QStringLiteral("subindex"), 1}, {QStringLiteral("type"), QStringLiteral("button")},
            {QStringLiteral("groupType"), QStringLiteral("table")},
            {QStringLiteral("group"), QStringLiteral("Calibration")}, {QStringLiteral("row"), 0},
            {QStringLiteral("column"), column}, {QStringLiteral("rowLabels"), text}};
    };
    return QVariantMap {{QStringLiteral("name"), QStringLiteral("ao")},
        {QStringLiteral("productCode"), QStringLiteral("100514008")},
        {QStringLiteral("service"),
            QVariantMap {{QStringLiteral("cal_1"), button(0, QStringLiteral("cal"))},
                {QStringLiteral("set_1"), button(1, QStringLiteral("set"))}}}};
}

void tst_QDeviceWidget::accessRule()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, file);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, service);
    QFETCH(bool, calibrateEnabled);
    QFETCH(bool, otherEnabled);

    QAbstractPropertyService *store = QPropertyService::instance();
    if (setting.isValid())
        store->writeProperty(QStringLiteral("/settings/service/password"), setting);
    // A different stored site must not decide the rights of this page's session.
    store->writeProperty(QStringLiteral("/sessions/A/username"), QStringLiteral("user"));
    store->writeProperty(
        QStringLiteral("/sessions/A/password"), QLatin1String(TestServicePassword));

    // The page gets number 5 and this row's credentials; the session A written above must not
    // decide its rights.
    auto page = file == QLatin1String("ao fixture")
        ? fixture::page(aoButtons(), 5, username, password)
        : fixture::page(file, 5, username, password);
    // Any file starting with "ao", the fixture included, is checked through set_1, the others
    // through res_1.
    const bool other = file.startsWith(QLatin1String("ao"))
        ? page->editor(QStringLiteral("set_1"))->isEnabled()
        : page->editor(QStringLiteral("res_1"))->isEnabled();
    QCOMPARE(page->editor(QStringLiteral("cal_1"))->isEnabled(), calibrateEnabled);
    QCOMPARE(other, otherEnabled);
    QCOMPARE(page->isServiceSession(), service);
}

void tst_QDeviceWidget::servicePasswordFromSettingsFile()
{
    // The password holds "," and ";": the settings file must quote it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("settings.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The value is quoted in the INI text, so ',' and ';' stay inside one string instead of
    // splitting it or ending it.
    file.write("[service]\npassword=\"svc;pass,word-for-tests\"\n");
    file.close();
    // loadFile places the [service] section under /settings, where isServiceCredentials reads the
    // password.
    QConfigLoader loader;
    QVERIFY(loader.loadFile(
        QFileInfo(file.fileName()), QStringLiteral("/settings"), QStringLiteral("settings")));
    QVERIFY(QDeviceWidget::isServiceCredentials(
        QStringLiteral("user"), QLatin1String(TestServicePassword)));
    QVERIFY(!QDeviceWidget::isServiceCredentials(
        QStringLiteral("other"), QLatin1String(TestServicePassword)));
    // Only the full password counts; a leading part of it does not.
    QVERIFY(!QDeviceWidget::isServicePassword(QStringLiteral("svc")));

    // The shipped settings file keeps the whole 20-character password in one string.
    QPropertyService::instance()->removeProperty(QStringLiteral("/settings"));
    QVERIFY(loader.loadFile(QFileInfo(QStringLiteral(ORTELIA_SOURCE_DIR "/config/settings.ini")),
        QStringLiteral("/settings"), QStringLiteral("settings")));
    const QVariant shipped
        = QPropertyService::instance()->readProperty(QStringLiteral("/settings/service/password"));
    // The shipped value must load as one QString of 20 characters, not as a list split at a
    // separator.
    QCOMPARE(shipped.userType(), int(QMetaType::QString));
    QCOMPARE(shipped.toString().size(), 20);
    QVERIFY(QDeviceWidget::isServiceCredentials(QStringLiteral("user"), shipped.toString()));
    // Removed again because cleanup only clears /settings/service.
    QPropertyService::instance()->removeProperty(QStringLiteral("/settings"));
}

void tst_QDeviceWidget::modeSelector()
{
    const QVariantMap description = fixture::description(QStringLiteral("ai16m-100576116"));
    FakeEngine engine;
    QDeviceWidget page;
    // Page number 9 and the parameter path both reappear in the engine calls checked below.
    fixture::setIdentity(&page, description, 9, QStringLiteral("/config/devices/ai16m-100576116"));
    // Called with false, setupPage returns the verification-by-voltage box unchecked and disabled;
    // it sits in a "Mode selector" box in row 1 of the page grid.
    QCheckBox *voltage = page.setupPage(&engine, description, false, 1);
    QVERIFY(voltage);
    QVERIFY(!voltage->isEnabled());
    QVERIFY(!voltage->isChecked());
    QCOMPARE(voltage->text(), QStringLiteral("Enable verification by voltage"));
    auto *grid = qobject_cast<QGridLayout *>(page.layout());
    auto *box = qobject_cast<QGroupBox *>(grid->itemAtPosition(1, 0)->widget());
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Mode selector"));
    // Created with 1, the reserve box starts ticked and usable.
    QCheckBox *reserve = page.addReserveBox(1);
    QVERIFY(reserve);
    QVERIFY(reserve->isChecked());
    QVERIFY(reserve->isEnabled());
    QCOMPARE(reserve->text(), QStringLiteral("Enable reserve operating mode"));
    QVERIFY(page.editor(QStringLiteral("ch0_point1")));

    // The voltage box starts disabled, so it is enabled before the toggles; unticking reserve
    // sends setMode with page 9, mode 1 and false.
    voltage->setEnabled(true);
    reserve->setChecked(false);
    QTRY_COMPARE(engine.calls.size(), 1);
    QCOMPARE(engine.calls.at(0), (QVariantList {QStringLiteral("setMode"), 9, 1, false}));
    QVERIFY(reserve->isEnabled());

    // Ticking voltage disables the box, appends "_voltage" to paramsPath and asks the engine to
    // rebuild with that path.
    voltage->setChecked(true);
    QVERIFY(!voltage->isEnabled());
    QCOMPARE(page.property("paramsPath").toString(),
        QStringLiteral("/config/devices/ai16m-100576116_voltage"));
    QTRY_COMPARE(engine.calls.size(), 2);
    QCOMPARE(engine.calls.at(1),
        (QVariantList {QStringLiteral("rebuild"), 9, 0, true,
            QStringLiteral("/config/devices/ai16m-100576116_voltage")}));

    // In voltage mode the reserve box only switches reserve mode off.
    reserve->setChecked(true);
    QVERIFY(!reserve->isEnabled());
    QTRY_COMPARE(engine.calls.size(), 3);
    QCOMPARE(engine.calls.at(2), (QVariantList {QStringLiteral("setMode"), 9, 1, false}));

    // Unchecking removes the suffix again.
    voltage->setEnabled(true);
    voltage->setChecked(false);
    QCOMPARE(
        page.property("paramsPath").toString(), QStringLiteral("/config/devices/ai16m-100576116"));

    // Products without the selector get none.
    QDeviceWidget other;
    fixture::setIdentity(
        &other, fixture::description(QStringLiteral("ai8-100516008")), 3, QString());
    QVERIFY(!other.addModeSelector(&engine, true));
    QVERIFY(!other.addReserveBox(1));
}

void tst_QDeviceWidget::modeSelectorWithoutEngine()
{
    const QVariantMap description = fixture::description(QStringLiteral("ai16m-100576116"));
    QDeviceWidget page;
    fixture::setIdentity(&page, description, 9, QStringLiteral("/p"));
    // A null engine is accepted; started with true, the voltage box is ticked.
    QCheckBox *voltage = page.setupPage(nullptr, description, true, 0);
    QVERIFY(voltage->isChecked());
    // Verification by voltage keeps reserve mode off: one box ticked, the other unusable.
    QCheckBox *reserve = page.addReserveBox(0);
    QVERIFY(!reserve->isChecked());
    QVERIFY(!reserve->isEnabled());
    // Toggling without an engine still updates paramsPath, and the expected value carries the
    // suffix.
    voltage->setEnabled(true);
    voltage->setChecked(false);
    QCOMPARE(page.property("paramsPath").toString(), QStringLiteral("/p_voltage"));
}

void tst_QDeviceWidget::hostileDescriptions_data()
{
    QTest::addColumn<QVariantMap>("description");

    // Builds an int16 record at 0x3000, subindex 1, with the extra keys overriding or adding to
    // it.
    auto param = [](const QVariantMap &extra) {
        QVariantMap p {{QStringLiteral("index"), 0x3000}, {QStringLiteral("subindex"), 1},
            {QStringLiteral("type"), QStringLiteral("int16")}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            p.insert(it.key(), it.value());
        return p;
    };
    // Puts records in a calibration folder of a page with the given type name, so the "ao" rows
    // reach that page type's special handling.
    auto page = [](const QString &type, const QVariantMap &calibration) {
        return QVariantMap {{QStringLiteral("name"), type},
            {QStringLiteral("productCode"), QStringLiteral("100514008")},
            {QStringLiteral("calibration"), calibration}};
    };
    const QVariantMap table {{QStringLiteral("groupType"), QStringLiteral("table")},
        {QStringLiteral("rowLabels"), QStringLiteral("R")},
        {QStringLiteral("columnLabels"), QStringLiteral("C")}};

    // A table template with ${ROW} and ${COLUMN} in the name and a calc subindex, asking for a
    // billion rows and columns; the grid size check must still pass.
    QVariantMap grid = table;
    grid.insert(QStringLiteral("subindex"), QStringLiteral("calc(${ROW})"));
    grid.insert(QStringLiteral("rows"), 1000000000);
    grid.insert(QStringLiteral("columns"), 1000000000);
    QTest::newRow("absurd rows and columns")
        << page(QStringLiteral("ao"), {{QStringLiteral("g${ROW}_${COLUMN}"), param(grid)}});

    // Cells placed at or near the int limit in a table, a list and a named group, where adding one
    // to a position would overflow.
    QVariantMap far = table;
    far.insert(QStringLiteral("row"), 2147483647);
    far.insert(QStringLiteral("column"), 2147483647);
    QVariantMap farList {{QStringLiteral("groupType"), QStringLiteral("list")},
        {QStringLiteral("rowLabels"), QStringLiteral("L")}, {QStringLiteral("row"), 2000000000},
        {QStringLiteral("column"), 3}};
    QVariantMap farGroup {{QStringLiteral("row"), 2000000000},
        {QStringLiteral("column"), 2000000000}, {QStringLiteral("group"), QStringLiteral("G")}};
    QTest::newRow("absurd positions") << page(QStringLiteral("ao"),
        {{QStringLiteral("f_p1"), param(far)}, {QStringLiteral("l1"), param(farList)},
            {QStringLiteral("box"), QVariantMap {{QStringLiteral("g1"), param(farGroup)}}}});

    // Records lacking index, type or subindex, one of them packed at row 40, on a page without a
    // name.
    QTest::newRow("missing keys") << QVariantMap {
        {QStringLiteral("a"), QVariantMap {{QStringLiteral("subindex"), 1}}},
        {QStringLiteral("b"), QVariantMap {{QStringLiteral("type"), QStringLiteral("int")}}},
        {QStringLiteral("c"),
            QVariantMap {{QStringLiteral("subindex"), 2},
                {QStringLiteral("type"), QStringLiteral("uint8")}, {QStringLiteral("pack"), true},
                {QStringLiteral("row"), 40}}}};

    QVariantMap odd;
    int sub = 1;
    // Names are the type's first six characters without '*' plus the subindex, so "QObject*" at
    // subindex 3 becomes "QObjec3"; the subindex rises once per type.
    for (const char *type : {"void", "QVariantMap", "QObject*", "QWidget*", "double", "QString",
             "button", "int64", "uint64", "bool"})
        odd.insert(
            QString::fromLatin1(type).left(6).remove(QLatin1Char('*')) + QString::number(sub),
            param({{QStringLiteral("type"), QLatin1String(type)},
                {QStringLiteral("subindex"), sub++}}));
    // Keys whose values have the wrong type: text for rows, a number for rowLabels, a list for
    // label, and so on.
    odd.insert(QStringLiteral("wrongTypes"),
        param({{QStringLiteral("rows"), QStringLiteral("abc")}, {QStringLiteral("rowLabels"), 5},
            {QStringLiteral("dcRange"), QStringLiteral("x")}, {QStringLiteral("ac"), 7},
            {QStringLiteral("label"), QVariantList {1, 2}}}));
    QTest::newRow("odd types") << page(QStringLiteral("xx"), odd);

    // Folder names that are also editor names or editor parts.
    QTest::newRow("folders named like editors") << page(QStringLiteral("ao"),
        {{QStringLiteral("label"), param({})},
            {QStringLiteral("real"), param({{QStringLiteral("subindex"), 2}})},
            {QStringLiteral("x"),
                QVariantMap {
                    {QStringLiteral("label"), QVariantMap {{QStringLiteral("c1_p1"), param({})}}},
                    {QStringLiteral("real"),
                        QVariantMap {{QStringLiteral("input_1"), param({})}}}}}});

    // Nests one record 60 folders deep, each pass wrapping the previous map one level further
    // down.
    QVariantMap deep = param({});
    for (int i = 0; i < 60; ++i)
        deep = QVariantMap {{QStringLiteral("level%1").arg(i), deep}};
    QTest::newRow("deep path") << page(QStringLiteral("ai"), deep);
}

void tst_QDeviceWidget::hostileDescriptions()
{
    QFETCH(QVariantMap, description);
    auto page = fixture::page(description);

    // No layout grows beyond what the records can fill.
    for (QGridLayout *grid : page->findChildren<QGridLayout *>()) {
        QVERIFY2(grid->rowCount() <= 5000, qPrintable(QString::number(grid->rowCount())));
        QVERIFY2(grid->columnCount() <= 5000, qPrintable(QString::number(grid->columnCount())));
    }

    // Values of every kind pushed by name, then written and saved.
    const QStringList names = page->names(0xffff);
    // Null, text, containers, a huge double, NaN, a negative, bytes, the uint32 maximum and a bool
    // all go to every record name.
    const QVariantList values {QVariant(), QStringLiteral("abc"), QVariantList {1, 2},
        QVariantMap {{QStringLiteral("k"), 1}}, 1e300, qQNaN(), -1, QByteArray("\xff\x00"),
        0xFFFFFFFFu, true};
    for (const QVariant &value : values) {
        for (const QString &name : names)
            page->setParameterValue(name, value);
    }
    // Every button is clicked and all pending entries written; the case passes only if this, the
    // export returning true and the import all finish.
    for (QPushButton *button : page->findChildren<QPushButton *>())
        button->click();
    page->writeData(page->pendingChanges());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.json"));
    QVERIFY(page->exportToFile(file));
    page->importData(QStringList {file});
    // dropEditors at the end must also cope with whatever state the calls above left.
    page->dropEditors();
}

void tst_QDeviceWidget::dropEditors()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"));
    // A QPointer turns null when its widget is deleted, so it shows that dropEditors destroyed the
    // editor and did not only forget it.
    QPointer<QWidget> editor = page->editor(QStringLiteral("ch0_point1"));
    QVERIFY(editor);
    page->dropEditors();
    QVERIFY(!editor);
    QVERIFY(!page->address(QStringLiteral("ch0_point1")).found);
    // No record keeps a widget pointer after the drop.
    for (const ParamType &record : page->params())
        QVERIFY(!record.widget);
    // Pushing values and asking for names after the drop must not touch deleted widgets; names()
    // comes between the two pushes because lookup by name works only once names were asked for.
    page->setParameterValue(QStringLiteral("ch0_point1"), 1);
    page->names(0xffff);
    page->setParameterValue(QStringLiteral("ch0_point1"), 1);
}

// Creates the application object the widgets need and runs every case; the moc include supplies
// the meta-objects for the Q_OBJECT classes defined in this file.
QTEST_MAIN(tst_QDeviceWidget)
#include "tst_qdevicewidget.moc"
