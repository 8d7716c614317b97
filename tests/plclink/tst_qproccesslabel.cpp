#include "plclink/ui/qproccesslabel.h"

#include <QDateTime>
#include <QImage>
#include <QTest>

namespace {

// Ink extent of one band of rows: left and right columns, or -1 when empty.
struct Band
{
    int top = -1, bottom = -1, left = -1, right = -1;
};

QList<Band> textBands(const QImage &image, QRgb background, int border)
{
    QList<Band> bands;
    Band current;
    for (int y = border; y < image.height() - border; ++y) {
        int left = -1, right = -1;
        for (int x = border; x < image.width() - border; ++x) {
            if (image.pixel(x, y) != background) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left >= 0) {
            if (current.top < 0)
                current = {y, y, left, right};
            current.bottom = y;
            current.left = qMin(current.left, left);
            current.right = qMax(current.right, right);
        } else if (current.top >= 0) {
            bands << current;
            current = Band();
        }
    }
    if (current.top >= 0)
        bands << current;
    return bands;
}

} // namespace

class tst_QProccessLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void window();
    void paintLines_data();
    void paintLines();
    void painting();

private:
    QImage renderAt(QProccessLabel &label, qint64 sinceStepMs);
};

void tst_QProccessLabel::window()
{
    QProccessLabel label;
    QVERIFY(label.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(label.windowType(), Qt::Dialog);
    QCOMPARE(label.size(), QSize(200, 50));
    QVERIFY(label.property("timerId").toInt() > 0);
    QCOMPARE(label.property("paintStep").toLongLong(), qint64(0));
}

void tst_QProccessLabel::paintLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blanks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("dots");

    const QString wait = QStringLiteral("Update data.\nPlease wait");
    QTest::newRow("dots appended")
        << wait << 0 << QStringList({"Update data.", "Please wait..."}) << 3;
    QTest::newRow("one hidden") << wait << 1 << QStringList({"Update data.", "Please wait.. "})
                                << 3;
    QTest::newRow("all hidden") << wait << 3 << QStringList({"Update data.", "Please wait   "})
                                << 3;
    QTest::newRow("own dots kept") << "Connecting....." << 2 << QStringList("Connecting...  ") << 5;
    QTest::newRow("single dot") << "Stop." << 0 << QStringList("Stop.") << 1;
    QTest::newRow("line breaks collapse") << "a\r\n\r\nb" << 0 << QStringList({"a", "b..."}) << 3;
    QTest::newRow("empty") << "" << 0 << QStringList("...") << 3;
}

void tst_QProccessLabel::paintLines()
{
    QFETCH(QString, text);
    QFETCH(int, blanks);
    QFETCH(QStringList, lines);
    QFETCH(int, dots);
    int count = 0;
    QCOMPARE(QProccessLabel::paintLines(text, blanks, &count), lines);
    QCOMPARE(count, dots);
}

// Paints the label with its dot cycle started sinceStepMs ago. The paint reads the clock
// itself: when this process was held up long enough for the paint to land in the next
// 500 ms step, the paint is done again (the label's own timer only schedules repaints).
QImage tst_QProccessLabel::renderAt(QProccessLabel &label, qint64 sinceStepMs)
{
    const qint64 stepMs = 500;
    QImage image(label.size(), QImage::Format_RGB32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - sinceStepMs;
        label.setProperty("paintStep", start);
        label.render(&image);
        const qint64 painted = QDateTime::currentMSecsSinceEpoch() - start;
        if (painted / stepMs == sinceStepMs / stepMs)
            return image;
    }
    qWarning("no paint within the step of %lld ms", sinceStepMs);
    return image;
}

// Two centred lines; the dots vanish one per 500 ms step from the right
// without moving the text, and the cycle restarts after the last one.
void tst_QProccessLabel::painting()
{
    QProccessLabel label;
    label.setText(QStringLiteral("Update data.\nPlease wait"));
    const QRgb background = label.palette().color(QPalette::Window).rgb();
    const int border = 3;

    const QImage full = renderAt(label, 100);
    const QList<Band> bands = textBands(full, background, border);
    QCOMPARE(bands.size(), 2);
    for (const Band &band : bands) {
        const int leftMargin = band.left;
        const int rightMargin = label.width() - 1 - band.right;
        QVERIFY2(qAbs(leftMargin - rightMargin) <= 3,
            qPrintable(QStringLiteral("%1 vs %2").arg(leftMargin).arg(rightMargin)));
    }

    int lastRight = bands.at(1).right;
    for (int hidden = 1; hidden <= 2; ++hidden) {
        const QList<Band> now = textBands(renderAt(label, hidden * 500 + 100), background, border);
        QCOMPARE(now.size(), 2);
        QCOMPARE(now.at(0).left, bands.at(0).left);
        QCOMPARE(now.at(0).right, bands.at(0).right);
        QCOMPARE(now.at(1).left, bands.at(1).left);
        QVERIFY(now.at(1).right < lastRight);
        lastRight = now.at(1).right;
    }

    // The third step hides the last dot and starts a new cycle 250 ms from
    // now; the dots are back on the next step.
    label.setProperty("timerId", 0);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QList<Band> none = textBands(renderAt(label, 1600), background, border);
    QCOMPARE(none.size(), 2);
    QCOMPARE(none.at(1).left, bands.at(1).left);
    QVERIFY(none.at(1).right < lastRight);
    const qint64 restart = label.property("paintStep").toLongLong();
    QVERIFY(restart >= before + 250);
    QVERIFY(label.property("timerId").toInt() > 0);

    QCOMPARE(renderAt(label, 100), full); // 100 ms into the new cycle
}

QTEST_MAIN(tst_QProccessLabel)
#include "tst_qproccesslabel.moc"
