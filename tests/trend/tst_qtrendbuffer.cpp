/*
 * Tests QTrendBuffer, a time-ordered ring of samples limited both by a time span and by a sample
 * count. It checks which samples the limits keep, where late samples go, min, max and mean over an
 * inclusive time range of raw or physical values, and CSV export. writeTrendCsv merges several
 * buffers into one time-ordered file with quoting and empty fields for missing physical values.
 */
#include "trend/qtrendbuffer.h"

#include <QBuffer>
#include <QtTest>

#include <cmath>

namespace {

constexpr qint64 T0 = 1700000000000; // 2023-11-14T22:13:20.000Z
// NaN marks a missing physical value; both the statistics and the CSV code treat it as absent.
const double NaN = std::nan("");

// Writes the series to memory and splits the text on newlines, so a trailing newline leaves an
// empty last element. A failed write becomes a marker line that no comparison expects.
QStringList csvLines(const QVector<QTrendCsvSeries> &series, qint64 from, qint64 to)
{
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    if (!writeTrendCsv(&device, series, from, to))
        return {QStringLiteral("<write failed>")};
    return QString::fromUtf8(device.data()).split(QLatin1Char('\n'));
}

} // namespace

class tst_QTrendBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spanBound_data();
    void spanBound();
    void capacityBound();
    void lateSample();
    void statistics_data();
    void statistics();
    void csv_data();
    void csv();
    void csvSeveralSeries();
};

// One sample a second (or faster) for longer than the span: only the last span stays, and the
// ring never holds more than the span's worth.
void tst_QTrendBuffer::spanBound_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("kept");

    QTest::newRow("1 Hz, 5 min") << 1000 << 300 << 300;
    // The default span is 600000 ms; samples 0..600 one second apart cover exactly 600 s with both
    // ends inside, so all 601 are kept.
    QTest::newRow("1 Hz, exactly 10 min + 1") << 1000 << 601 << 601;
    // Sample 601 puts sample 0 601 s before the newest, outside the span, so the count stays at
    // 601.
    QTest::newRow("1 Hz, one more") << 1000 << 602 << 601;
    QTest::newRow("1 Hz, one hour") << 1000 << 3600 << 601;
    // Each 700 s gap exceeds the span, so only the newest sample remains.
    QTest::newRow("a gap longer than the span") << 700000 << 3 << 1;
}

void tst_QTrendBuffer::spanBound()
{
    QFETCH(int, stepMs);
    QFETCH(int, samples);
    QFETCH(int, kept);

    QTrendBuffer buffer;
    QCOMPARE(buffer.spanMs(), qint64(600000));
    for (int i = 0; i < samples; ++i)
        buffer.append(T0 + qint64(i) * stepMs, i);
    QCOMPARE(buffer.size(), kept);
    QCOMPARE(buffer.last().raw, double(samples - 1));
    QVERIFY(buffer.last().time - buffer.at(0).time <= buffer.spanMs());
    for (int i = 1; i < buffer.size(); ++i)
        QVERIFY(buffer.at(i - 1).time <= buffer.at(i).time);

    // Time passing without values empties it.
    buffer.expire(buffer.last().time + buffer.spanMs() + 1);
    QVERIFY(buffer.isEmpty());
}

// A flood of values faster than the capacity allows over the span: the memory stays bounded
// and the newest values are kept.
void tst_QTrendBuffer::capacityBound()
{
    // 1000 samples 1 ms apart all fit in the span, so the capacity of 100 decides: raw values
    // 900..999 remain.
    QTrendBuffer buffer(600000, 100);
    for (int i = 0; i < 1000; ++i)
        buffer.append(T0 + i, i);
    QCOMPARE(buffer.size(), 100);
    QCOMPARE(buffer.capacity(), 100);
    QCOMPARE(buffer.at(0).raw, 900.0);
    QCOMPARE(buffer.last().raw, 999.0);
    buffer.clear();
    QVERIFY(buffer.isEmpty());
    buffer.append(T0, 1);
    QCOMPARE(buffer.size(), 1);
    QCOMPARE(buffer.at(0).raw, 1.0);
}

void tst_QTrendBuffer::lateSample()
{
    QTrendBuffer buffer(10000, 4);
    buffer.append(T0 + 1000, 1);
    buffer.append(T0 + 3000, 3);
    buffer.append(T0 + 2000, 2); // late: goes between
    // This sample is 12000 ms older than the newest at T0 + 3000, more than the 10000 ms span, so
    // it is dropped.
    buffer.append(T0 - 9000, 0); // older than the span before the newest: ignored
    QCOMPARE(buffer.size(), 3);
    QCOMPARE(buffer.at(0).raw, 1.0);
    QCOMPARE(buffer.at(1).raw, 2.0);
    QCOMPARE(buffer.at(2).raw, 3.0);
    // Wrapping the ring keeps the order.
    buffer.append(T0 + 5000, 5);
    // Five samples, 1..5, are now in time order in a ring of 4, so 1 is dropped: 2, 3, 4, 5, with
    // 4 at index 2.
    buffer.append(T0 + 4000, 4);
    QCOMPARE(buffer.size(), 4);
    QCOMPARE(buffer.at(0).raw, 2.0);
    QCOMPARE(buffer.at(2).raw, 4.0);
    QCOMPARE(buffer.last().raw, 5.0);
}

void tst_QTrendBuffer::statistics_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("mean");

    // Raw 0..9 at T0 + i s; physical = raw / 2, missing at i = 4.
    QTest::newRow("all, raw") << T0 << T0 + 9000 << false << 10 << 0.0 << 9.0 << 4.5;
    // Both ends count: samples 2, 3 and 4 give mean 3.
    QTest::newRow("bounds inclusive") << T0 + 2000 << T0 + 4000 << false << 3 << 2.0 << 4.0 << 3.0;
    // Physical values 1.5 at i = 3 and 2.5 at i = 5; i = 4 is missing, so the count is 2 and the
    // mean is 2.
    QTest::newRow("physical skips missing")
        << T0 + 3000 << T0 + 5000 << true << 2 << 1.5 << 2.5 << 2.0;
    // No sample lies between whole seconds, so the count is 0 and min, max and mean are all NaN.
    QTest::newRow("empty span") << T0 + 2500 << T0 + 2900 << false << 0 << NaN << NaN << NaN;
    QTest::newRow("only missing") << T0 + 4000 << T0 + 4000 << true << 0 << NaN << NaN << NaN;
}

void tst_QTrendBuffer::statistics()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(bool, physical);
    QFETCH(int, count);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, mean);

    QTrendBuffer buffer;
    for (int i = 0; i < 10; ++i)
        buffer.append(T0 + i * 1000, i, i == 4 ? NaN : i / 2.0);
    const QTrendBuffer::Statistics s = buffer.statistics(from, to, physical);
    QCOMPARE(s.count, count);
    // An empty range gives NaN for every value, checked with isnan.
    if (count == 0) {
        QVERIFY(std::isnan(s.minimum) && std::isnan(s.maximum) && std::isnan(s.mean));
        return;
    }
    QCOMPARE(s.minimum, minimum);
    QCOMPARE(s.maximum, maximum);
    QCOMPARE(s.mean, mean);
}

void tst_QTrendBuffer::csv_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("physical");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << "ai 2 Channel 1" << 32768.0 << 12.5000190737
                           << "2023-11-14T22:13:20.000Z,ai 2 Channel 1,32768,12.5000190737";
    QTest::newRow("comma in label") << "ai 2 Channel 1, ADC" << 1.0 << 2.0
                                    << "2023-11-14T22:13:20.000Z,\"ai 2 Channel 1, ADC\",1,2";
    QTest::newRow("quote in label") << "the \"raw\" code" << -5.0 << NaN
                                    << "2023-11-14T22:13:20.000Z,\"the \"\"raw\"\" code\",-5,";
    QTest::newRow("line break in label")
        << "a\nb" << 0.1 << 0.30000000000000004
        << "2023-11-14T22:13:20.000Z,\"a\nb\",0.1,0.30000000000000004";
    QTest::newRow("Cyrillic label")
        << "Канал 1" << 7.0 << 7.0 << "2023-11-14T22:13:20.000Z,Канал 1,7,7";
}

// One sample: its line shows quoting, number format and the missing physical value.
void tst_QTrendBuffer::csv()
{
    QFETCH(QString, label);
    QFETCH(double, raw);
    QFETCH(double, physical);
    QFETCH(QString, line);

    QTrendBuffer buffer;
    buffer.append(T0, raw, physical);
    const QStringList lines = csvLines({{label, &buffer}}, T0, T0);
    QCOMPARE(lines.first(), QStringLiteral("time,series,raw,physical"));
    // The label may hold a line break, so the rest of the output is joined back together and must
    // end with one newline.
    QCOMPARE(lines.mid(1).join(QLatin1Char('\n')), line + QLatin1Char('\n'));
}

// Several series are merged in time order; only the span asked for is written.
void tst_QTrendBuffer::csvSeveralSeries()
{
    QTrendBuffer a;
    QTrendBuffer b;
    a.append(T0, 1);
    a.append(T0 + 2000, 3);
    a.append(T0 + 4000, 5);
    b.append(T0 + 1000, 2);
    b.append(T0 + 2000, 30);
    b.append(T0 + 5000, 6);
    QTrendBuffer empty;
    // The empty buffer and the null pointer add no lines. From T0 + 1000 to T0 + 4000 drops a's T0
    // and b's T0 + 5000.
    const QStringList lines
        = csvLines({{QStringLiteral("a"), &a}, {QStringLiteral("e"), &empty},
                       {QStringLiteral("b"), &b}, {QStringLiteral("null"), nullptr}},
            T0 + 1000, T0 + 4000);
    QCOMPARE(lines,
        QStringList({QStringLiteral("time,series,raw,physical"),
            QStringLiteral("2023-11-14T22:13:21.000Z,b,2,"),
            QStringLiteral("2023-11-14T22:13:22.000Z,a,3,"),
            QStringLiteral("2023-11-14T22:13:22.000Z,b,30,"),
            QStringLiteral("2023-11-14T22:13:24.000Z,a,5,"), QString()}));

    // A device that cannot be written to is reported.
    QBuffer closed;
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
    // A closed device makes writeTrendCsv return false, after QIODevice's warning.
    QVERIFY(!writeTrendCsv(&closed, {{QStringLiteral("a"), &a}}, T0, T0 + 5000));
}

QTEST_GUILESS_MAIN(tst_QTrendBuffer)
#include "tst_qtrendbuffer.moc"
