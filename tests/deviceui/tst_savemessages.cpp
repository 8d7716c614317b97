// A save the user asked for and the file system refused ends in a message that names the file
// and the reason: the bus trace, the trend plot's exports and the inventory's exports, each
// through its own action or button and file dialog.

#include "inventory/ui/qinventorywindow.h"
#include "trace/ui/qbustracewindow.h"
#include "trend/ui/qtrendwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Answers every file dialog with one file name and records every message box.
class Answerer : public QObject
{
public:
    explicit Answerer(const QString &file)
        : m_file(file)
    {
        connect(&m_timer, &QTimer::timeout, this, &Answerer::answer);
        m_timer.start(10);
    }
    QStringList messages;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (!dialog->isVisible() || dialog == m_dialog)
                return;
            m_dialog = dialog;
            dialog->selectFile(m_file);
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(m_file);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (!box->isVisible())
                return;
            messages << box->text();
            box->done(QMessageBox::Ok);
        }
    }

    QString m_file;
    QPointer<QFileDialog> m_dialog;
    QTimer m_timer;
};

using Factory = std::function<QWidget *()>;

} // namespace

Q_DECLARE_METATYPE(Factory)

class tst_SaveMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void refusedSaveNamesFileAndReason_data();
    void refusedSaveNamesFileAndReason();
};

void tst_SaveMessages::refusedSaveNamesFileAndReason_data()
{
    QTest::addColumn<Factory>("window");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("file");

    // A folder nobody can create files in, root included.
    const QString refused = QStringLiteral("/proc/ortelia-test");
    const Factory trace = [] { return new QBusTraceWindow; };
    const Factory trend = [] {
        auto *w = new QTrendWindow;
        w->addSample(QStringLiteral("ai 2/raw1"), QDateTime::currentMSecsSinceEpoch(), 10, 4);
        return w;
    };
    const Factory inventory = [] { return new QInventoryWindow; };
    QTest::newRow("bus trace") << trace << QStringLiteral("saveAs") << refused + ".log";
    QTest::newRow("trend CSV") << trend << QStringLiteral("actionExportCsv") << refused + ".csv";
    QTest::newRow("trend PNG") << trend << QStringLiteral("actionExportPng") << refused + ".png";
    QTest::newRow("inventory CSV") << inventory << QStringLiteral("exportCsv") << refused + ".csv";
    QTest::newRow("inventory XLSX")
        << inventory << QStringLiteral("exportXlsx") << refused + ".xlsx";
}

void tst_SaveMessages::refusedSaveNamesFileAndReason()
{
    QFETCH(Factory, window);
    QFETCH(QString, action);
    QFETCH(QString, file);

    std::unique_ptr<QWidget> w(window());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // An action or a button of that name.
    auto *trigger = w->findChild<QAction *>(action);
    auto *button = w->findChild<QAbstractButton *>(action);
    QVERIFY2(trigger || button, qPrintable(action));
    Answerer answers(file);
    if (trigger)
        trigger->trigger();
    else
        button->click();
    QTRY_COMPARE(answers.messages.size(), 1);
    const QString text = answers.messages.first();
    QVERIFY2(text.contains(file), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Cannot save")), qPrintable(text));
    QVERIFY(!QFile::exists(file));
}

QTEST_MAIN(tst_SaveMessages)
#include "tst_savemessages.moc"
