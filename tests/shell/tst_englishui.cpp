/*
 * Builds the login window, a device window with one module page, and the trend plot, gathers every
 * text they show, and looks for Cyrillic letters in them. The windows are built once without and
 * once with the Russian translation installed: the Russian run must find Cyrillic text, which
 * shows that the text walk reaches the windows at all, and the English run must find none.
 * Test-mode standard paths, a temporary working directory with a sites file and the in-memory
 * password store keep the run away from the user's own configuration and secret service.
 */
#include "../deviceui/data/devicepagefixture.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "fakepasswordstore.h"
#include "shell/ui/qortelia.h"
#include "shell/ui/startup.h"
#include "trend/ui/qtrendcontroller.h"
#include "trend/ui/qtrendwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Every text a window shows or offers: titles, labels, buttons, menus and their actions,
// tool tips, tabs, column headers and list entries.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // The window itself is added so that its own title and tool tip are collected too.
    widgets.prepend(window);
    for (QWidget *w : qAsConst(widgets)) {
        texts << w->windowTitle() << w->toolTip() << w->statusTip() << w->whatsThis();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        if (auto *group = qobject_cast<QGroupBox *>(w))
            texts << group->title();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->placeholderText();
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        // Besides all horizontal headers, only the first column of each row is read.
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                texts << model->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(); ++r)
                texts << model->index(r, 0).data().toString();
        }
        for (QAction *action : w->actions())
            texts << action->text() << action->toolTip() << action->statusTip();
    }
    // Actions owned by the window but never added to a widget are reached only through this
    // search.
    for (QAction *action : window->findChildren<QAction *>())
        texts << action->text() << action->toolTip() << action->iconText();
    // QString() compares equal to an empty text, so this drops both null and empty entries.
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

QStringList cyrillic(const QStringList &texts)
{
    // U+0400 to U+04FF is the Unicode Cyrillic block; a single such letter marks a text as
    // Russian.
    static const QRegularExpression letters(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    QStringList found;
    for (const QString &text : texts) {
        if (text.contains(letters))
            found << text;
    }
    return found;
}

} // namespace

// With English chosen no Russian text is left in the windows: every text of the program itself
// is English, and only the translation makes it Russian.
class tst_EnglishUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windows_data();
    void windows();

private:
    // The login window, a device window with a page of a module with the mode selector, and
    // the trend plot, each asked for its texts.
    QMap<QString, QStringList> windowTexts();

    QTemporaryDir m_work;
    QString m_startDir;
};

void tst_EnglishUi::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so the user's real configuration is left
    // alone.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    // Every window made from here on uses the in-memory store instead of a secret service.
    QOrtelia::setPasswordStoreFactory([] { return new FakePasswordStore; });
    m_startDir = QDir::currentPath();
    // The sites file below is written relative to this directory; its folder Lab and site
    // Simulator match the device window title set later.
    QVERIFY(QDir::setCurrent(m_work.path()));
    QFile sites(m_work.filePath("Ortelia-500.ini"));
    QVERIFY(sites.open(QIODevice::WriteOnly));
    sites.write("[Lab]\nSimulator/host=127.0.0.2\nSimulator/port=6680\n");
}

void tst_EnglishUi::cleanupTestCase()
{
    // Restored before m_work is destroyed, so the process never sits in a removed directory.
    QDir::setCurrent(m_startDir);
}

QMap<QString, QStringList> tst_EnglishUi::windowTexts()
{
    QMap<QString, QStringList> texts;
    {
        // Scoped so the login window is destroyed before the device window is built.
        QOrtelia login;
        login.show();
        texts.insert(QStringLiteral("login window"), visibleTexts(&login));
    }
    QConnectMain device;
    device.setWindowTitle(QStringLiteral("Lab/Simulator"));
    QDeviceWidget *page = new QDeviceWidget;
    const QVariantMap description = fixture::description(QStringLiteral("ai16m-100576116"));
    fixture::setIdentity(page, description, 9, fixture::descriptionPath("ai16m-100576116"));
    page->setupPage(nullptr, description, false, 0);
    page->addReserveBox(0);
    device.insertPage(page, 9, QStringLiteral("ai16m 9"));
    QTrendController trend(&device);
    trend.attachPage(page);
    trend.addPage(page);
    device.show();
    device.setPageAge(1500);
    device.setSessionCounters(0, 0, 0);
    device.setBusStatistics(10, 0.01);
    texts.insert(QStringLiteral("device window"), visibleTexts(&device));
    texts.insert(QStringLiteral("trend plot"), visibleTexts(trend.trendWindow()));
    return texts;
}

void tst_EnglishUi::windows_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("English") << false;
    // The same look with the translation proves that the texts are found at all.
    QTest::newRow("Russian") << true;
}

void tst_EnglishUi::windows()
{
    QFETCH(bool, russian);
    // Parent of the installed translators, so they can be found and removed afterwards and are
    // deleted along with it.
    QObject translators;
    if (russian) {
        const QStringList loaded
            = installTranslators({QStringLiteral(ORTELIA_BINARY_DIR "/bin/translations")},
                {QStringLiteral("Ortelia-500")}, QLocale(QLocale::Russian, QLocale::Russia),
                &translators);
        // Exactly one translation file must load, or the Russian row would prove nothing.
        QCOMPARE(loaded.size(), 1);
    }
    const QMap<QString, QStringList> texts = windowTexts();
    // Removed right after the windows are walked, so the translation does not carry over into
    // later rows.
    for (QTranslator *translator : translators.findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);

    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const QStringList found = cyrillic(it.value());
        // More than five texts per window shows that the walk found real content and not an empty
        // shell.
        QVERIFY2(it.value().size() > 5, qPrintable(it.key()));
        if (russian) {
            QVERIFY2(!found.isEmpty(), qPrintable(it.key()));
            // The mode selector is translated like every other text.
            if (it.key() == QLatin1String("device window"))
                QVERIFY(found.contains(QStringLiteral("Активировать поверку по напряжению")));
        } else {
            // A failure names the window and lists each offending text, separated by " | ".
            QVERIFY2(found.isEmpty(),
                qPrintable(it.key() + QStringLiteral(": ") + found.join(QStringLiteral(" | "))));
        }
    }
}

QTEST_MAIN(tst_EnglishUi)
#include "tst_englishui.moc"
