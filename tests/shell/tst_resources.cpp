/*
 * Checks resources built into the program: every listed theme icon must exist as a PNG with alpha
 * at 16, 24 and 32 pixels and resolve through QIcon::fromTheme with exactly those sizes. The push
 * button style sheet, read with readCompactText, must be a single line that Qt applies to a tool
 * button.
 */
#include "shell/qconfigloader.h"

#include <QIcon>
#include <QImage>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

class tst_Resources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void themeIcons_data();
    void themeIcons();
    void buttonStyleSheet();
};

void tst_Resources::themeIcons_data()
{
    QTest::addColumn<QString>("name");
    // Each name becomes one data row, and themeIcons checks all three sizes for it.
    for (const char *name : {"network-server", "document-import", "document-export",
             "document-import-all", "document-export-all", "document-save", "document-save-all",
             "document-refresh", "value-apply", "value-clear"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_Resources::themeIcons()
{
    QFETCH(QString, name);
    for (int size : {16, 24, 32}) {
        // Example: size 24 and value-clear give the file value-clear.png in the theme's 24x24
        // directory.
        const QImage image(QStringLiteral(":/icons/Ortelia/%1x%1/%2.png").arg(size).arg(name));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
    }
    // Qt searches ":/icons" for themes, so naming the theme is enough.
    QIcon::setThemeName(QStringLiteral("Ortelia"));
    const QIcon icon = QIcon::fromTheme(name);
    QVERIFY(!icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    // availableSizes() gives no order to rely on, so the sizes are sorted by width before the
    // exact comparison.
    std::sort(sizes.begin(), sizes.end(),
        [](const QSize &a, const QSize &b) { return a.width() < b.width(); });
    QCOMPARE(sizes, QList<QSize>({QSize(16, 16), QSize(24, 24), QSize(32, 32)}));
}

void tst_Resources::buttonStyleSheet()
{
    const QByteArray css = readCompactText(QStringLiteral(":/css/PushButtonStyle"));
    QVERIFY(!css.isEmpty());
    // readCompactText must have joined the sheet into one line; the count of '{' checks that all
    // four rules survived the joining.
    QVERIFY(!css.contains('\n'));
    QCOMPARE(css.count('{'), 4);

    QWidget page;
    page.setStyleSheet(QString::fromUtf8(css));
    QToolButton button(&page);
    button.setPopupMode(QToolButton::MenuButtonPopup);
    // Polishing applies the style sheet now, so the maximum sizes it sets can be read without
    // showing the widget.
    button.ensurePolished();
    QCOMPARE(button.maximumHeight(), 16);
    QCOMPARE(button.maximumWidth(), 18);
}

QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
