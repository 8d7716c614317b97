/*
 * Checks the change-preview dialog in two ways. Built directly, it must carry the title, show the
 * text in the label named changePreviewText, and list one table row per QChangePreviewRow in four
 * columns: module, parameter, current and proposed. Called through the static confirm with a
 * preset test answer, it must return that answer without a visible window, and lastRows must hold
 * the rows it was given.
 */
#include "deviceui/ui/qchangepreview.h"

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

class tst_QChangePreview : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void showsRows();
    void testAnswer_data();
    void testAnswer();
};

namespace {

// The second row has an empty current value, which must still give a cell whose text is empty.
const QVector<QChangePreviewRow> kRows {
    {QStringLiteral("AI-8 (node 3)"), QStringLiteral("Gain, channel 1"), QStringLiteral("1.000"),
        QStringLiteral("1.0025")},
    {QStringLiteral("AO-4 (node 5)"), QStringLiteral("Offset, channel 2"), QString(),
        QStringLiteral("-12")},
};

} // namespace

void tst_QChangePreview::cleanup()
{
    // Clears the static test answer so that it does not carry into the next test function.
    QChangePreviewDialog::setTestAnswer(std::nullopt);
}

void tst_QChangePreview::showsRows()
{
    QChangePreviewDialog dialog(
        QStringLiteral("Write"), QStringLiteral("These values will be written."), kRows);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Write"));
    auto *text = dialog.findChild<QLabel *>(QStringLiteral("changePreviewText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("These values will be written."));

    QTableWidget *table = dialog.table();
    QCOMPARE(table->rowCount(), kRows.size());
    QCOMPARE(table->columnCount(), 4);
    for (int i = 0; i < kRows.size(); ++i) {
        QCOMPARE(table->item(i, 0)->text(), kRows.at(i).module);
        QCOMPARE(table->item(i, 1)->text(), kRows.at(i).parameter);
        QCOMPARE(table->item(i, 2)->text(), kRows.at(i).current);
        QCOMPARE(table->item(i, 3)->text(), kRows.at(i).proposed);
        // The proposed cell must not be editable, either because its flags forbid it or because
        // the table allows no edit triggers.
        QVERIFY(!(table->item(i, 3)->flags() & Qt::ItemIsEditable)
            || table->editTriggers() == QAbstractItemView::NoEditTriggers);
    }
}

void tst_QChangePreview::testAnswer_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void tst_QChangePreview::testAnswer()
{
    QFETCH(bool, answer);
    // With a test answer set, confirm returns that answer instead of waiting for the user.
    QChangePreviewDialog::setTestAnswer(answer);
    QCOMPARE(
        QChangePreviewDialog::confirm(nullptr, QStringLiteral("t"), QStringLiteral("x"), kRows),
        answer);
    const QVector<QChangePreviewRow> rows = QChangePreviewDialog::lastRows();
    QCOMPARE(rows.size(), kRows.size());
    QCOMPARE(rows.at(1).parameter, kRows.at(1).parameter);
    QCOMPARE(rows.at(1).proposed, kRows.at(1).proposed);
    // After confirm, no top-level widget may still be visible.
    QVERIFY(QApplication::topLevelWidgets().isEmpty()
        || std::none_of(QApplication::topLevelWidgets().cbegin(),
            QApplication::topLevelWidgets().cend(), [](QWidget *w) { return w->isVisible(); }));
}

QTEST_MAIN(tst_QChangePreview)
#include "tst_qchangepreview.moc"
