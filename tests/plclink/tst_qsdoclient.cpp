/*
 * Tests the SDO client on its own. Requests are written as text lines to a LineSink that stands in
 * for the link, and frames are injected with feed() as if they had been read from the bus: ids
 * 0x600+node for the echo of a request and 0x580+node for the module's answer. Each module has one
 * open transfer, and further requests to it queue behind that one. Answers arriving before a
 * request's echo are dropped, yet a link that never echoes gets its answers matched from the
 * request on. Transfers report finished from the event loop, so tests wait on spies before reading
 * result(), data() or abortCode().
 */
#include "plclink/qcanpacket.h"
#include "plclink/qsdoclient.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a received frame from an id and a hex string of its data bytes.
QCANPacket packet(int id, const char *hex)
{
    return QCANPacket(id, QByteArray::fromHex(hex));
}

// Where the client's request lines go, one write per line.
class LineSink : public QIODevice
{
public:
    // Opened write-only at once so the client's writes succeed; reading always fails.
    LineSink() { open(QIODevice::WriteOnly); }
    QStringList lines;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Each write becomes one entry, so line lists compare equal only when the client writes each
    // request line in a single call.
    qint64 writeData(const char *data, qint64 size) override
    {
        lines << QString::fromLatin1(data, int(size));
        return size;
    }
};

// The line a request frame of node makes on bus 0.
QString line(int node, const char *hex)
{
    // The id is 0x600 plus the node, in lowercase hex without padding: node 5 gives "cansend can0
    // 605#" followed by the data, matching bus 0 passed to setLink().
    return QStringLiteral("cansend can0 %1#%2").arg(0x600 + node, 0, 16).arg(QLatin1String(hex));
}

} // namespace

class tst_QSdoClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void match_data();
    void match();
    void oneTransferPerModule();
    void answersBeforeTheEchoAreDropped();
    void answersWithoutEchoingBridge();
    void segmentedUpload_data();
    void segmentedUpload();
    void timeOutAbortsAndMovesOn();
    void nextGoesBeforeQueued();
    void cancelQueuedKeepsTheOpenOne();

private:
    // Hands the client one frame as if it had been read from the bus; framesSeen takes a list,
    // here with one entry.
    void feed(QSdoClient &client, int id, const char *hex) { client.framesSeen({packet(id, hex)}); }
};

void tst_QSdoClient::initTestCase()
{
    // Registered so that QCANPacket values can travel in data rows.
    qRegisterMetaType<QCANPacket>("QCANPacket");
}

void tst_QSdoClient::match_data()
{
    QTest::addColumn<QCANPacket>("request");
    QTest::addColumn<QCANPacket>("answer");
    QTest::addColumn<int>("expected");

    // match() gives one of three outcomes: the answer is not for the request, it fits, or it
    // answers the request's segment but with the other toggle.
    const int no = QSdoClient::NoMatch;
    const int fits = QSdoClient::Fits;
    const int toggle = QSdoClient::ToggleMismatch;
    // Requests go to node 5 as id 0x605, and answers come from 0x580 plus answerNode, which is 5
    // unless a row says otherwise; the "other node" row uses 0x586.
    const auto row
        = [](const char *name, const char *q, const char *a, int expected, int answerNode = 5) {
              QTest::newRow(name) << packet(0x605, q) << packet(0x580 + answerNode, a) << expected;
          };
    // Uploads.
    row("upload, expedited 4 bytes", "4018100200000000", "4318100208030201", fits);
    row("upload, expedited 1 byte", "4011200000000000", "4f11200002000000", fits);
    row("upload, segmented opens", "4040200100000000", "4140200110000000", fits);
    row("upload, other node", "4018100200000000", "4318100208030201", no, 6);
    row("upload, other subindex", "4018100200000000", "4318100408030201", no);
    row("upload, other index", "4018100200000000", "4319100208030201", no);
    row("upload, download confirmation", "4018100200000000", "6018100200000000", no);
    row("upload, segment answer", "4018100200000000", "0041493800000000", no);
    // An abort fits only when it names the request's object. For segment requests the object
    // passed to match() decides, as the last segment rows show.
    row("upload, abort", "4018100200000000", "8018100200000206", fits);
    row("upload, abort of another object", "4018100200000000", "8018100300000206", no);
    // Downloads.
    row("download 4, confirmed", "2300210101000000", "6000210100000000", fits);
    row("download 1, confirmed", "2f11200001000000", "6011200000000000", fits);
    row("download, upload answer", "2300210101000000", "4300210100000000", no);
    row("download, confirmation of another subindex", "2300210101000000", "6000210200000000", no);
    row("download, abort", "2300210101000000", "8000210122000008", fits);
    row("download, segment answer", "2300210101000000", "0000000000000000", no);
    // Segments.
    row("segment 0, toggle 0", "6000000000000000", "0041493800000000", fits);
    row("segment 0, last", "6000000000000000", "0b41493800000000", fits);
    row("segment 1, toggle 1", "7000000000000000", "1041493800000000", fits);
    // A wrong toggle is reported apart from NoMatch, so the caller can abort with AbortToggle, as
    // segmentedUpload's "toggle error" row expects.
    row("segment 0, toggle 1", "6000000000000000", "1041493800000000", toggle);
    row("segment 1, toggle 0", "7000000000000000", "0141493800000000", toggle);
    row("segment, initiate answer", "6000000000000000", "4140200110000000", no);
    row("segment, download confirmation", "6000000000000000", "6040200100000000", no);
    row("segment 0, abort", "6000000000000000", "8040200100000008", fits);
    row("segment 1, abort", "7000000000000000", "8040200100000008", fits);
    row("segment, abort of another object", "7000000000000000", "8041200100000008", no);
}

void tst_QSdoClient::match()
{
    QFETCH(QCANPacket, request);
    QFETCH(QCANPacket, answer);
    QFETCH(int, expected);
    // The transfer's object, checked against aborts of segment requests: 0x2040/1.
    QCOMPARE(int(QSdoClient::match(request, answer, 0x2040, 1)), expected);
}

// A module gets its next request only once the open one has ended; other modules meanwhile go
// on.
void tst_QSdoClient::oneTransferPerModule()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    // Two requests to node 5 and one to node 6. Only the first request for each node is written at
    // once, and pending(5) counts two.
    QSdoTransfer *a = client.request(5, QByteArray::fromHex("4018100200000000"), 1000);
    QSdoTransfer *b = client.request(5, QByteArray::fromHex("4018100400000000"), 1000);
    QSdoTransfer *c = client.request(6, QByteArray::fromHex("4018100200000000"), 1000);
    QCOMPARE(sink.lines, (QStringList {line(5, "4018100200000000"), line(6, "4018100200000000")}));
    QCOMPARE(client.pending(5), 2);

    QSignalSpy aDone(a, &QSdoTransfer::finished);
    QSignalSpy bDone(b, &QSdoTransfer::finished);
    QSignalSpy cDone(c, &QSdoTransfer::finished);
    // Echo, then answer. a has ended, but finished is emitted only on a later event loop turn, and
    // b's request is written only after that.
    feed(client, 0x605, "4018100200000000");
    feed(client, 0x585, "4318100208030201");
    // Reported from the event loop, and the next request goes out only then.
    QCOMPARE(aDone.count(), 0);
    QCOMPARE(sink.lines.size(), 2);
    QVERIFY(aDone.wait(1000));
    QCOMPARE(sink.lines.last(), line(5, "4018100400000000"));
    // b is now open but unanswered, and c was never answered, so neither has finished.
    QCOMPARE(cDone.count(), 0);
    QCOMPARE(bDone.count(), 0);
    QCOMPARE(client.unexpectedAnswers(), quint64(0));
}

// A late or repeated answer to an earlier request reaches the bus before the new request's
// echo: it must not end the new transfer.
void tst_QSdoClient::answersBeforeTheEchoAreDropped()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    QSdoTransfer *first = client.request(5, QByteArray::fromHex("2300210107000000"), 1000);
    QSignalSpy firstDone(first, &QSdoTransfer::finished);
    feed(client, 0x605, "2300210107000000");
    feed(client, 0x585, "6000210100000000");
    QVERIFY(firstDone.wait(1000));
    QCOMPARE(first->result(), QSdoTransfer::Answered);

    // Read back: the first answer comes again (a bridge repeating frames) before the read's echo,
    // then a stale upload answer, then the echo and the true answer.
    QPointer<QSdoTransfer> read = client.upload(5, 0x2100, 1, 1000);
    QSignalSpy readDone(read.data(), &QSdoTransfer::finished);
    feed(client, 0x585, "6000210100000000");
    feed(client, 0x585, "4300210106000000");
    feed(client, 0x605, "4000210100000000");
    feed(client, 0x585, "6000210100000000");
    // The repeated confirmation, the stale upload answer and the confirmation after the echo don't
    // fit the read. These three frames are counted as unexpected, and the read stays open.
    QCOMPARE(client.unexpectedAnswers(), quint64(3));
    feed(client, 0x585, "4300210107000000");
    QVERIFY(readDone.wait(1000));
    QCOMPARE(read->result(), QSdoTransfer::Answered);
    QCOMPARE(read->data(), QByteArray::fromHex("07000000"));
    // Both timestamps are set, and the request went out no later than the transfer ended.
    QVERIFY(read->sentAt() > 0 && read->sentAt() <= read->endedAt());
    // An answer with no transfer open is dropped too.
    feed(client, 0x585, "4300210107000000");
    QCOMPARE(client.unexpectedAnswers(), quint64(4));
}

// A bridge that never echoes requests: answers count from the request on.
void tst_QSdoClient::answersWithoutEchoingBridge()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    // No echo frame is fed at all; the answer is matched directly.
    QPointer<QSdoTransfer> t = client.upload(9, 0x1018, 2, 1000);
    QSignalSpy done(t.data(), &QSdoTransfer::finished);
    feed(client, 0x589, "4f18100205000000");
    QVERIFY(done.wait(1000));
    QCOMPARE(t->result(), QSdoTransfer::Answered);
    // Only one data byte of the four in the frame is kept, as the expected data shows.
    QCOMPARE(t->data(), QByteArray::fromHex("05"));
}

void tst_QSdoClient::segmentedUpload_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("abortCode");
    QTest::addColumn<QStringList>("sent");

    const QString init = line(5, "4040200100000000");
    const QString seg0 = line(5, "6000000000000000");
    const QString seg1 = line(5, "7000000000000000");
    QTest::newRow("two segments") << QStringList {QStringLiteral("414020010a000000"),
        QStringLiteral("0041492d38555f31"), QStringLiteral("1b30320000000000")}
                                  << int(QSdoTransfer::Answered) << QByteArray("AI-8U_102")
                                  << quint32(0) << QStringList {init, seg0, seg1};
    // A last segment with toggle 0 arrives in answer to the toggle-1 request. The client aborts
    // with AbortToggle and keeps the data received until then.
    QTest::newRow("toggle error") << QStringList {QStringLiteral("414020010a000000"),
        QStringLiteral("0041492d38555f31"), QStringLiteral("0b30320000000000")}
                                  << int(QSdoTransfer::Aborted) << QByteArray("AI-8U_1")
                                  << QSdoClient::AbortToggle
                                  << QStringList {init, seg0, seg1, line(5, "8040200100000305")};
    // A road without request echoes that repeats a frame: the repeat is no toggle error.
    QTest::newRow("repeated segment")
        << QStringList {QStringLiteral("414020010a000000"), QStringLiteral("0041492d38555f31"),
               QStringLiteral("0041492d38555f31"), QStringLiteral("1b30320000000000")}
        << int(QSdoTransfer::Answered) << QByteArray("AI-8U_102") << quint32(0)
        << QStringList {init, seg0, seg1};
    // A module abort ends the transfer with the module's code, and the client sends no line of its
    // own.
    QTest::newRow("abort on toggle 1") << QStringList {QStringLiteral("414020010a000000"),
        QStringLiteral("0041492d38555f31"), QStringLiteral("8040200100000008")}
                                       << int(QSdoTransfer::Aborted) << QByteArray("AI-8U_1")
                                       << quint32(0x08000000) << QStringList {init, seg0, seg1};
    // The initiate answer announces two bytes, so the seven-byte segment is cut to "AI" and the
    // client sends an abort itself.
    QTest::newRow("longer than announced is cut")
        << QStringList {QStringLiteral("4140200102000000"), QStringLiteral("0041492d38555f31")}
        << int(QSdoTransfer::Answered) << QByteArray("AI") << quint32(0)
        << QStringList {init, seg0, line(5, "8040200105000405")};
}

void tst_QSdoClient::segmentedUpload()
{
    QFETCH(QStringList, answers);
    QFETCH(int, result);
    QFETCH(QByteArray, data);
    QFETCH(quint32, abortCode);
    QFETCH(QStringList, sent);

    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    QPointer<QSdoTransfer> t = client.upload(5, 0x2040, 1, 1000);
    QSignalSpy done(t.data(), &QSdoTransfer::finished);
    // Each round echoes the client's last written line, the part after '#', and then feeds the
    // next answer. A repeated answer is therefore preceded by a repeated echo.
    for (const QString &answer : qAsConst(answers)) {
        // Each answer follows the echo of the request it answers.
        const QString request = sink.lines.last().section(QLatin1Char('#'), 1);
        feed(client, 0x605, request.toLatin1().constData());
        feed(client, 0x585, answer.toLatin1().constData());
    }
    QVERIFY(done.wait(1000));
    QCOMPARE(int(t->result()), result);
    QCOMPARE(t->data(), data);
    QCOMPARE(t->abortCode(), abortCode);
    // sent lists every line written, so extra or missing requests, aborts included, fail the test.
    QCOMPARE(sink.lines, sent);
}

void tst_QSdoClient::timeOutAbortsAndMovesOn()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    // The first upload has a 100 ms timeout, and the second queues behind it.
    QPointer<QSdoTransfer> lost = client.upload(5, 0x2100, 1, 100);
    QPointer<QSdoTransfer> next = client.upload(5, 0x2100, 2, 1000);
    QSignalSpy lostDone(lost.data(), &QSdoTransfer::finished);
    // 2000 ms leaves room for the 100 ms timeout and the event loop delay.
    QVERIFY(lostDone.wait(2000));
    QCOMPARE(lost->result(), QSdoTransfer::TimedOut);
    QVERIFY(!lost->hasAnswer());
    // The module is told, then the next transfer starts.
    QTRY_COMPARE(sink.lines,
        (QStringList {line(5, "4000210100000000"), line(5, "8000210100000405"),
            line(5, "4000210200000000")}));
    // Its late answer is no answer to the next one.
    feed(client, 0x605, "4000210200000000");
    feed(client, 0x585, "4b00210134120000");
    QCOMPARE(client.unexpectedAnswers(), quint64(1));
    // next stays open after the stray answer.
    QCOMPARE(next->result(), QSdoTransfer::Pending);
}

// The next step of a chain, queued as the step ends, goes before what others queued.
void tst_QSdoClient::nextGoesBeforeQueued()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    // unlock is open at once, and the upload of 0x2200 queues behind it.
    QSdoTransfer *unlock = client.request(5, QByteArray::fromHex("23002101e7913a5c"), 1000);
    client.upload(5, 0x2200, 1, 1000);
    // Next puts the request at the head of node 5's queue, so it is written before the upload
    // queued earlier.
    connect(unlock, &QSdoTransfer::finished, &client, [&client] {
        client.request(5, QByteArray::fromHex("2b00210204000000"), 1000, QSdoClient::Next);
    });
    feed(client, 0x605, "23002101e7913a5c");
    feed(client, 0x585, "6000210100000000");
    // By then only two lines have been written, so the upload is still queued.
    QTRY_COMPARE(sink.lines.size(), 2);
    QCOMPARE(sink.lines.last(), line(5, "2b00210204000000"));
}

void tst_QSdoClient::cancelQueuedKeepsTheOpenOne()
{
    LineSink sink;
    QSdoClient client;
    client.setLink(&sink, 0);
    QPointer<QSdoTransfer> open = client.upload(5, 0x2100, 1, 1000);
    QPointer<QSdoTransfer> queued = client.upload(5, 0x2100, 2, 1000);
    QSignalSpy queuedDone(queued.data(), &QSdoTransfer::finished);
    // Finishes the queued transfer with Cancelled from the event loop, while the open one stays
    // open and Pending.
    client.cancelQueued(5);
    QVERIFY(queuedDone.wait(1000));
    QCOMPARE(queued->result(), QSdoTransfer::Cancelled);
    QVERIFY(client.hasOpenTransfer(5));
    QCOMPARE(open->result(), QSdoTransfer::Pending);
    // Without a link nothing is sent, and the transfer says so.
    QSdoClient unlinked;
    // With no link set, the upload finishes with NotSent.
    QPointer<QSdoTransfer> t = unlinked.upload(5, 0x2100, 1, 1000);
    QSignalSpy done(t.data(), &QSdoTransfer::finished);
    QVERIFY(done.wait(1000));
    QCOMPARE(t->result(), QSdoTransfer::NotSent);
}

QTEST_GUILESS_MAIN(tst_QSdoClient)
#include "tst_qsdoclient.moc"
