// End-to-end tests of the PLC simulator, through its sockets only: the
// configuration service on UDP, the bridge's TCP request stream and the
// candump lines it sends to UDP port 8123.
#include "plcsimprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gcrypt.h>

#include <algorithm>
#include <memory>

namespace {

// Handshake service text: a 256-byte block of it opens a handshake, field 0 of the reply must
// equal it, and the reply's challenge must decipher to the same block.
const QByteArray serviceText = QByteArrayLiteral("ISaGRAF Workbench ACP");

// Bound of every wait for something the simulator sends: generous, a wait that
// succeeds ends early.
constexpr int WaitMs = PlcSimProcess::DefaultTimeoutMs;

// Bus description given to every simulator started through startWithClient(), located under the
// source directory that the build passes in as a macro.
QString testBus()
{
    return QStringLiteral(ORTELIA_SOURCE_DIR "/tests/plcsim/testbus.json");
}

// Block of 256 bytes: the text, one NUL byte, then 0x01 filler; e.g. "start can2udp;" is 14 bytes,
// so the block ends in 241 filler bytes. Only texts of up to 255 bytes fit. 256 is a multiple of
// Blowfish's 8-byte block, so CBC needs no padding.
QByteArray plainBlock(const QByteArray &text)
{
    QByteArray block = text + '\0';
    return block + QByteArray(256 - block.size(), '\x01');
}

// Blowfish-CBC over a copy of `data` with libgcrypt. Any failure to open, key, set the IV or
// cipher gives an empty array, so comparisons against it fail instead of crashing. Exactly 8 bytes
// of `iv` are read, so callers pass at least 8.
QByteArray blowfishCbc(const QByteArray &key, const QByteArray &iv, QByteArray data, bool encipher)
{
    // Handle stays null until gcry_cipher_open succeeds; the early return leaves nothing to close.
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0))
        return {};
    // The first error stops the later steps, but the handle is closed on every path after it was
    // opened.
    gcry_error_t err = gcry_cipher_setkey(h, key.constData(), size_t(key.size()));
    if (!err)
        err = gcry_cipher_setiv(h, iv.constData(), 8);
    if (!err)
        err = encipher ? gcry_cipher_encrypt(h, data.data(), size_t(data.size()), nullptr, 0)
                       : gcry_cipher_decrypt(h, data.data(), size_t(data.size()), nullptr, 0);
    gcry_cipher_close(h);
    return err ? QByteArray() : data;
}

// One bus line as received over UDP, with its arrival time and the datagram that carried it.
struct BusLine
{
    // Milliseconds on the client's clock, which starts when the BridgeClient is constructed;
    // delays are differences of these values.
    qint64 ms = 0;
    // -1 when the text does not have the bus-line layout (garbage, empty trailing piece), -2 when
    // the byte count in brackets disagrees with the bytes present.
    int id = -1;
    int datagram = -1; // index of the datagram that carried the line
    // Payload bytes parsed from the hex digits after the bracket; empty for lines without data.
    QByteArray data;
    // Raw line as received, kept for exact-text comparisons such as the fault-injection checks.
    QString text;
};

// The tool's side of the bridge: a TCP link for requests, UDP port 8123 for
// the bus lines.
class BridgeClient
{
public:
    // Keeps a reference to the simulator, which must outlive the client; cleanup() therefore
    // destroys the client first.
    explicit BridgeClient(PlcSimProcess &sim)
        : m_sim(sim)
    {
        // All BusLine::ms values are measured from here.
        m_clock.start();
    }

    // Binds UDP port 8123, connects TCP to the address and port from the ready line, and sends the
    // bus word first. An empty bus word sends nothing, so a test can put the word into its own
    // byte stream.
    bool open(const QByteArray &busWord = "can0")
    {
        // The UDP socket is bound before the TCP link opens, so lines sent as soon as the bridge
        // has a client have a socket to land in. Share/reuse flags let a port still held by an
        // earlier test be bound again.
        if (!m_udp.bind(QHostAddress::AnyIPv4, 8123,
                QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            return false;
        // Datagrams are only read when the event loop runs, so `lines` grows only inside waits
        // such as PlcSimProcess::waitFor, never during plain reads of the list.
        QObject::connect(&m_udp, &QUdpSocket::readyRead, &m_udp, [this] { readDatagrams(); });
        // Disables Nagle's algorithm so each small request leaves at once; the timing tests
        // measure delays of a few milliseconds.
        tcp.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Address and port come from the parsed ready line, so start() must have succeeded first.
        tcp.connectToHost(m_sim.address(), m_sim.tcpPort());
        if (!tcp.waitForConnected(WaitMs))
            return false;
        // Skipped for an empty word, as requestsSplitAndGlued does.
        if (!busWord.isEmpty())
            write(busWord);
        return true;
    }

    // Writes and blocks until the bytes have left, so each call goes out as its own TCP write;
    // chunk boundaries in requestsSplitAndGlued depend on this.
    void write(const QByteArray &bytes)
    {
        tcp.write(bytes);
        tcp.flush();
        tcp.waitForBytesWritten(WaitMs);
    }

    // Builds the request text without a line end; e.g. node 5 and "4018100200000000" give "cansend
    // can0 605#4018100200000000". Consecutive requests run together in the stream, and the hex is
    // lowercased.
    static QByteArray requestLine(int node, const QByteArray &frameHex)
    {
        return "cansend can0 " + QByteArray::number(0x600 + node, 16) + '#' + frameHex.toLower();
    }

    // Index of the first line at or after `from` with identifier `id`, or -1.
    int find(int id, int from = 0) const
    {
        // Negative starting points are clamped to 0, as in findLog.
        for (int i = qMax(0, from); i < lines.size(); ++i) {
            if (lines.at(i).id == id)
                return i;
        }
        return -1;
    }

    // Runs the simulator's wait loop so datagrams are read meanwhile; returns false on time-out,
    // or at once if the simulator has exited without the line.
    bool waitForLine(int id, int from, int timeoutMs = WaitMs)
    {
        return m_sim.waitFor([&] { return find(id, from) >= 0; }, timeoutMs);
    }

    // One SDO exchange: the 8 answer bytes as hex, or an empty string.
    QByteArray sdo(int node, const QByteArray &requestHex, int timeoutMs = WaitMs)
    {
        // Taken before the request is written, so an answer from node `node` that arrived earlier
        // is not mistaken for this one.
        const int from = lines.size();
        write(requestLine(node, requestHex));
        // The first line with the answer identifier after the mark is taken, even if it answers an
        // earlier request.
        if (!waitForLine(0x580 + node, from, timeoutMs))
            return {};
        // Lowercase hex, matching the lowercase expected answers in the tests.
        return lines.at(find(0x580 + node, from)).data.toHex();
    }

    // Public so tests can watch its state, e.g. waiting for the bridge to drop the connection.
    QTcpSocket tcp;
    // Every received line in arrival order, including unparsable ones; indices are stable, so
    // tests keep marks into it.
    QList<BusLine> lines;
    // Sender address of each datagram; BusLine::datagram indexes into this list.
    QList<QHostAddress> senders; // one per datagram

private:
    // Parses each pending datagram line by line. The pattern wants two spaces, "can" and digits,
    // two spaces, three uppercase hex digits, three spaces, a bracketed count, then optionally two
    // spaces and the data bytes.
    void readDatagrams()
    {
        static const QRegularExpression pattern(
            QStringLiteral("^  can\\d+  ([0-9A-F]{3})   \\[(\\d+)\\](?:  (.*))?$"));
        // Drains every pending datagram in one call, since readyRead is not repeated for datagrams
        // that are already queued.
        while (m_udp.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_udp.receiveDatagram();
            senders.append(d.senderAddress());
            // Split on '\n': a datagram ending in a line break yields a trailing empty piece,
            // stored as a line with id -1.
            for (const QByteArray &raw : d.data().split('\n')) {
                BusLine line;
                line.ms = m_clock.elapsed();
                // The sender was appended just above, so the last index is this datagram's.
                line.datagram = senders.size() - 1;
                line.text = QString::fromLatin1(raw);
                const QRegularExpressionMatch m = pattern.match(line.text);
                if (m.hasMatch()) {
                    line.id = m.captured(1).toInt(nullptr, 16);
                    // fromHex skips the spaces between byte pairs, so "43 18" gives two bytes.
                    line.data = QByteArray::fromHex(m.captured(3).toLatin1());
                    // E.g. "[12]" followed by twelve bytes keeps the identifier; "[8]" followed by
                    // two bytes marks the line -2.
                    if (line.data.size() != m.captured(2).toInt())
                        line.id = -2; // layout broken
                }
                lines.append(line);
            }
        }
    }

    // Reference into the test's PlcSimProcess, used for its address and its event-loop waits.
    PlcSimProcess &m_sim;
    // Bound to port 8123 by open(); nothing is received before that.
    QUdpSocket m_udp;
    // Started in the constructor; BusLine::ms is read from it.
    QElapsedTimer m_clock;
};

// Gone, or a zombie that nobody reaps.
bool processGone(qint64 pid)
{
    // Reads the kernel's stat line for the process; no such file means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name in parentheses and one space. The last ')' is used
    // because the name itself may contain one; e.g. "1234 (plcsim) S ..." gives "S".
    const int close = line.lastIndexOf(')');
    // A line without ')' counts as gone, as does state "Z".
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

// End-to-end tests: each test function gets a fresh simulator from init(), which cleanup() tears
// down together with any bridge client.
class tst_PlcSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handshakeAndServiceCommands();
    void handshakeKeyFieldForms_data();
    void handshakeKeyFieldForms();
    void sdoExchanges_data();
    void sdoExchanges();
    void calibrationUnlockExpires();
    void segmentedUpload_data();
    void segmentedUpload();
    void requestsSplitAndGlued();
    void heartbeatPeriod();
    void silenceStopsHeartbeatsAndAnswers();
    void liveValuesMove();
    void analogInputCurrent_data();
    void analogInputCurrent();
    void faultInjection();
    void answerTiming_data();
    void answerTiming();
    void lateAnswers_data();
    void lateAnswers();
    void segmentFaults_data();
    void segmentFaults();
    void duplicatesFollowTheOriginal();
    void overlapsPerNode_data();
    void overlapsPerNode();
    void endsWithItsParent();

private:
    // Starts the simulator on the test bus with extra arguments and opens a bridge client with the
    // default bus word.
    bool startWithClient(const QStringList &extra = {});

    // Created anew in init() for each test function and data row, so no log or state carries over.
    std::unique_ptr<PlcSimProcess> m_sim;
    // Only set by tests that talk to the bridge; destroyed before m_sim.
    std::unique_ptr<BridgeClient> m_client;
};

// Checks once that the build supplied the simulator path and initialises libgcrypt;
// gcry_check_version must run before other libgcrypt calls.
void tst_PlcSim::initTestCase()
{
    // An empty path means PLCSIM_PATH was not defined for this build.
    QVERIFY(!PlcSimProcess::program().isEmpty());
    QVERIFY(gcry_check_version(nullptr));
}

// A new PlcSimProcess per test: its destructor prints the captured log when the test failed.
void tst_PlcSim::init()
{
    m_sim = std::make_unique<PlcSimProcess>();
}

// The client goes first: it holds a reference to the simulator and uses its event loop.
void tst_PlcSim::cleanup()
{
    m_client.reset();
    // Stops the simulator (SIGTERM, then kill) and prints its log if the test failed.
    m_sim.reset();
}

// False when either the simulator did not get ready or the client could not bind or connect;
// callers print the log.
bool tst_PlcSim::startWithClient(const QStringList &extra)
{
    if (!m_sim->start(QStringList {QStringLiteral("--bus"), testBus()} + extra))
        return false;
    m_client = std::make_unique<BridgeClient>(*m_sim);
    // open() sends "can0" as the bus word.
    return m_client->open();
}

// Follows the full configuration-service path: no TCP before the bridge is started, an ignored
// plain command, two handshakes, enciphered commands, and a clean exit.
void tst_PlcSim::handshakeAndServiceCommands()
{
    // --require-start keeps the bridge closed until a "start can2udp;" command arrives.
    QVERIFY2(m_sim->start({QStringLiteral("--bus"), testBus(), QStringLiteral("--require-start")}),
        qPrintable(m_sim->logText()));
    QVERIFY(m_sim->readyLine().contains(QLatin1String("bridge=waiting")));
    const QHostAddress plc = m_sim->address();

    // The probe must fail to connect within 3 s while the bridge is waiting.
    QTcpSocket probe;
    probe.connectToHost(plc, m_sim->tcpPort());
    QVERIFY2(!probe.waitForConnected(3000), "the bridge must refuse TCP before \"start can2udp;\"");

    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QStringLiteral("127.0.0.1")), 6670,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));

    // Commands from a peer without a handshake are not acted on.
    udp.writeDatagram(plainBlock("start can2udp;"), plc, 6670);
    // The log, not the socket, shows that the command was refused.
    QVERIFY(m_sim->waitForLog(QStringLiteral("before any handshake")));

    QByteArray key;
    QByteArray iv;
    QByteArrayList keys;
    // Two handshakes in a row; after the loop, key and iv hold the second round's values, which
    // are used for the commands below.
    for (int round = 0; round < 2; ++round) {
        udp.writeDatagram(plainBlock(serviceText), plc, 6670);
        // QTRY runs the event loop, so the reply datagram gets delivered.
        QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), WaitMs);
        const QNetworkDatagram reply = udp.receiveDatagram();
        // The sender is reduced to its IPv4 value so an IPv4-mapped IPv6 form still compares equal
        // to the ready-line address.
        QCOMPARE(QHostAddress(reply.senderAddress().toIPv4Address()), plc);
        const QByteArrayList fields = reply.data().split(';');
        QVERIFY2(fields.size() >= 15, reply.data().constData());
        QCOMPARE(fields.at(0), serviceText);
        // One flag per parsed field; a single bad field fails the all_of check below.
        bool ok[5] = {};
        const qint32 f5 = fields.at(5).toInt(&ok[0]);
        const qint32 f6 = fields.at(6).toInt(&ok[1]);
        const qint32 f7 = fields.at(7).toInt(&ok[2]);
        const qint32 f8 = fields.at(8).toInt(&ok[3]);
        const quint64 vector = fields.at(13).toULongLong(&ok[4]);
        QVERIFY(std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }));
        // The vector supplies six IV bytes, so it must fit in 48 bits.
        QVERIFY(vector < (quint64(1) << 48));
        // Key text built from the four fields; e.g. f5 = -1, f6 = 7, f7 = 16, f8 = 2 give
        // "0xffffffff70x000000102". %8.8x prints the field's 32-bit value, %d its signed value.
        key = QString::asprintf("0x%8.8x%d0x%8.8x%d", quint32(f5), f6, quint32(f7), f8)
                  .toLocal8Bit();
        iv = QByteArray(8, '\0');
        // Vector's six bytes in big-endian order fill iv[0..5], and the last two stay zero; e.g.
        // 0x010203040506 gives 01 02 03 04 05 06 00 00.
        for (int i = 0; i < 6; ++i)
            iv[i] = char((vector >> (8 * (5 - i))) & 0xFF);
        // The last reply field is the base64 challenge; deciphering with this round's key and IV
        // must give back the block that was sent.
        const QByteArray challenge
            = blowfishCbc(key, iv, QByteArray::fromBase64(fields.last()), false);
        QCOMPARE(challenge, plainBlock(serviceText));
        // Key and IV together, so a repeat of either one alone still differs.
        keys.append(key + iv);
    }
    QVERIFY2(keys.at(0) != keys.at(1), "every handshake hands out fresh key material");

    // Both commands are enciphered with the second handshake's key and IV.
    udp.writeDatagram(blowfishCbc(key, iv, plainBlock("stop plc_serialmonitor;"), true), plc, 6670);
    udp.writeDatagram(blowfishCbc(key, iv, plainBlock("start can2udp;"), true), plc, 6670);
    QVERIFY(m_sim->waitForLog(QStringLiteral("config: \"stop plc_serialmonitor;\"")));
    QVERIFY(m_sim->waitForLog(QStringLiteral("config: \"start can2udp;\"")));
    QVERIFY(m_sim->waitForLog(QStringLiteral("bridge: listening")));
    // Acted on once: the plain command before the handshake was ignored.
    QVERIFY(m_sim->sync());
    // Exactly one start: the plain one sent before any handshake left no trace.
    QCOMPARE(m_sim->log().filter(QStringLiteral("config: \"start can2udp;\"")).size(), 1);
    // The earlier probe failed; it is reset and connects now that the bridge listens.
    probe.abort();
    probe.connectToHost(plc, m_sim->tcpPort());
    QVERIFY(probe.waitForConnected(WaitMs));

    // Stopping the bridge must also drop the open TCP connection.
    udp.writeDatagram(blowfishCbc(key, iv, plainBlock("stop can2udp;"), true), plc, 6670);
    QVERIFY(m_sim->waitForLog(QStringLiteral("bridge: stopped")));
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QAbstractSocket::UnconnectedState, WaitMs);

    // stop() reads the remaining log after the exit, so findLog below sees the final line.
    m_sim->stop();
    // After SIGTERM the simulator must exit normally with code 0, not be killed.
    QCOMPARE(m_sim->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim->process().exitCode(), 0);
    QVERIFY(m_sim->findLog(QStringLiteral("plcsim stopped")) >= 0);
}

// Runs the handshake with the default key-field form and with --handshake-unsigned.
void tst_PlcSim::handshakeKeyFieldForms_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("asUnsigned");
    QTest::newRow("signed (default)") << QStringList() << false;
    QTest::newRow("unsigned") << QStringList {QStringLiteral("--handshake-unsigned")} << true;
}

// Key fields 5 and 6 lie in the upper half of the 32-bit range, 7 and 8 in
// the lower one; they are printed in the chosen form, and the key made of
// their 32-bit values deciphers the challenge either way.
void tst_PlcSim::handshakeKeyFieldForms()
{
    // Extra arguments for the row; empty for the default form.
    QFETCH(QStringList, arguments);
    QFETCH(bool, asUnsigned);

    // Started without a bridge client: only the configuration service is used.
    QVERIFY2(m_sim->start(QStringList {QStringLiteral("--bus"), testBus()} + arguments),
        qPrintable(m_sim->logText()));
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QStringLiteral("127.0.0.1")), 6670,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    udp.writeDatagram(plainBlock(serviceText), m_sim->address(), 6670);
    QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), WaitMs);
    const QByteArray reply = udp.receiveDatagram().data();
    const QByteArrayList fields = reply.split(';');
    QVERIFY2(fields.size() >= 15, reply.constData());

    // The four fields as 32-bit values, whichever form they were printed in.
    quint32 key[4];
    for (int i = 0; i < 4; ++i) {
        const QByteArray &text = fields.at(5 + i);
        bool ok = false;
        if (asUnsigned) {
            key[i] = text.toUInt(&ok);
            // Unsigned form: the text must parse as unsigned and carry no minus sign.
            QVERIFY2(ok && !text.startsWith('-'), text.constData());
        } else {
            // Signed form: parsed as int and stored with its bit pattern, e.g. -1 becomes
            // 0xFFFFFFFF.
            key[i] = quint32(text.toInt(&ok));
            QVERIFY2(ok, text.constData());
        }
        // Fields 5 and 6 must have the top bit set, 7 and 8 must not.
        QCOMPARE(key[i] >= 0x80000000u, i < 2);
        // The upper half reads only in its own form.
        bool other = false;
        // Parsing in the other form fails for the upper-half fields (a negative text is no uint, a
        // value of 2^31 or more is no int) and succeeds for the lower-half ones.
        if (asUnsigned)
            text.toInt(&other);
        else
            text.toUInt(&other);
        QCOMPARE(other, i >= 2);
    }
    // Same key layout as in handshakeAndServiceCommands, built from the 32-bit values, so both
    // print forms must give the same key.
    const QByteArray sessionKey
        = QString::asprintf("0x%8.8x%d0x%8.8x%d", key[0], qint32(key[1]), key[2], qint32(key[3]))
              .toLocal8Bit();
    // Parsed without a check here; a bad vector shows up as a failed decipher below.
    const quint64 vector = fields.at(13).toULongLong();
    QByteArray iv(8, '\0');
    for (int i = 0; i < 6; ++i)
        iv[i] = char((vector >> (8 * (5 - i))) & 0xFF);
    QCOMPARE(blowfishCbc(sessionKey, iv, QByteArray::fromBase64(fields.last()), false),
        plainBlock(serviceText));
    // The ready or handshake log names the form in use.
    QVERIFY(m_sim->waitForLog(asUnsigned ? QStringLiteral("(key fields unsigned)")
                                         : QStringLiteral("(key fields signed)")));

    // The option and the reply's layout are in the help text.
    QProcess help;
    // A separate simulator run; --help writes to standard output and exits.
    help.start(PlcSimProcess::program(), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(WaitMs));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    QVERIFY2(text.contains(QLatin1String("--handshake-unsigned")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Handshake reply:")), qPrintable(text));
}

// Rows of SDO exchanges with node 5; each runs on a fresh simulator, so writes in one row do not
// reach another.
void tst_PlcSim::sdoExchanges_data()
{
    // Each entry: "<request>><expected answer>" (8 bytes each, hex), in order, to node 5.
    QTest::addColumn<QStringList>("exchanges");
    // Each string is split at '>' into the request and the expected answer, both compared as
    // lowercase hex.
    QTest::newRow("product code") << QStringList {"4018100200000000>43181002a8c0fd05"};
    QTest::newRow("serial number") << QStringList {"4018100400000000>4318100462023501"};
    QTest::newRow("checksum bytes") << QStringList {"4040200300000000>434020034d3c2b1a"};
    QTest::newRow("mode byte") << QStringList {"4011200000000000>4f11200002000000"};
    QTest::newRow("uint16") << QStringList {"4000220100000000>4b00220134120000"};
    QTest::newRow("negative int16") << QStringList {"4000230100000000>4b002301feff0000"};
    QTest::newRow("highest subindex") << QStringList {"4000210000000000>4f00210002000000"};
    // A write followed by a read of the same object checks that the written value is kept.
    QTest::newRow("write and read back")
        << QStringList {"2b00220178560000>6000220100000000", "4000220100000000>4b00220178560000"};
    QTest::newRow("write mode") << QStringList {
        "2f11200001000000>6011200000000000", "4011200000000000>4f11200001000000"};
    QTest::newRow("identification switch") << QStringList {"2f03200101000000>6003200100000000"};
    QTest::newRow("missing object") << QStringList {"4099990000000000>8099990000000206"};
    QTest::newRow("missing subindex") << QStringList {"4000220700000000>8000220711000906"};
    QTest::newRow("read-only") << QStringList {"2b00230105000000>8000230102000106"};
    // After a refused write, the read shows the object kept its value.
    QTest::newRow("length mismatch")
        << QStringList {"2300220111111111>8000220110000706", "4000220100000000>4b00220134120000"};
    QTest::newRow("unknown command") << QStringList {"e000220100000000>8000220101000405"};
    QTest::newRow("segment without upload") << QStringList {"6000000000000000>8000000001000405"};
    // The exchanges run in order: refused while locked, refused with a wrong unlock value, unlock
    // object not readable, then unlock, write and read back.
    QTest::newRow("calibration locked, then unlocked") << QStringList {
        "2300210200000040>8000210222000008", // locked
        "2300210111111111>8000210120000008", // wrong unlock value
        "4000210100000000>8000210101000106", // unlock subindex is write-only
        "23002101e7913a5c>6000210100000000", // unlock
        "2300210200000040>6000210200000000",
        "4000210200000000>4300210200000040",
    };
}

// Sends each exchange with BridgeClient::sdo; a missing answer gives an empty array and fails the
// comparison.
void tst_PlcSim::sdoExchanges()
{
    QFETCH(QStringList, exchanges);
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    for (const QString &exchange : exchanges) {
        const QStringList parts = exchange.split(QLatin1Char('>'));
        // The exchanges run strictly one after another, each waiting for its answer.
        QCOMPARE(m_client->sdo(5, parts.at(0).toLatin1()), parts.at(1).toLatin1());
    }
}

// An unlocked calibration write goes through only until the unlock expires; afterwards writes are
// refused and the last accepted value stays.
void tst_PlcSim::calibrationUnlockExpires()
{
    // The test bus lets an unlock last 3000 ms: room for a few exchanges on a
    // loaded machine.
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // Unlock, then a first write that must go through while the unlock holds.
    QCOMPARE(m_client->sdo(5, "23002101e7913a5c"), QByteArray("6000210100000000"));
    QCOMPARE(m_client->sdo(5, "2300210200000040"), QByteArray("6000210200000000"));
    // Writes of 3.0 go through until the unlock has expired.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_client->sdo(5, "2300210200004040"), QByteArray("8000210222000008"), WaitMs);
    // The log proves at least one of those writes was accepted before the refusals began.
    QVERIFY(m_sim->waitForLog(QStringLiteral("write 0x2100/2 = 00 00 40 40")));
    QCOMPARE(m_client->sdo(5, "2300210200008040"), QByteArray("8000210222000008"));
    // The read returns the value of the last accepted write.
    QCOMPARE(m_client->sdo(5, "4000210200000000"), QByteArray("4300210200004040"));
}

// Two uploads of the same object: one text spread over three segments, one that fits in a single
// segment.
void tst_PlcSim::segmentedUpload_data()
{
    QTest::addColumn<int>("subindex");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("name, three segments") << 1 << QByteArray("AI8-420 test module");
    QTest::newRow("version, one segment") << 2 << QByteArray("2.1.7");
}

// Segmented SDO upload, taking apart every command byte by hand: initiate, alternate-toggle
// segment requests until the last segment, then an abort for a repeated toggle.
void tst_PlcSim::segmentedUpload()
{
    QFETCH(int, subindex);
    QFETCH(QByteArray, text);
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // Template request; byte 3 is replaced with the row's subindex.
    const QByteArray request = QByteArray::fromHex("4040200000000000");
    QByteArray initiate = request;
    initiate[3] = char(subindex);
    const QByteArray first = QByteArray::fromHex(m_client->sdo(5, initiate.toHex()));
    // The answer must have the command byte 0x41, echo the index and subindex bytes, and give the
    // text length in bytes 4 to 7 little-endian; e.g. "2.1.7" gives 05 00 00 00, 19 bytes gives 13
    // 00 00 00.
    QCOMPARE(quint8(first.at(0)), quint8(0x41));
    QCOMPARE(first.mid(1, 3), initiate.mid(1, 3));
    QCOMPARE(first.mid(4),
        QByteArray::fromHex(QByteArray::number(text.size(), 16).rightJustified(2, '0') + "000000"));

    QByteArray received;
    int toggle = 0;
    // At most ten segments, so a transfer that never ends cannot loop forever.
    for (int segment = 0; segment < 10; ++segment) {
        const QByteArray answer = QByteArray::fromHex(
            m_client->sdo(5, toggle ? "7000000000000000" : "6000000000000000"));
        QCOMPARE(answer.size(), 8);
        const quint8 command = quint8(answer.at(0));
        // Top three bits zero for a segment answer; bit 4 must echo the request's toggle.
        QCOMPARE(command & 0xE0, 0x00);
        QCOMPARE((command >> 4) & 1, toggle);
        // Bits 1 to 3 count the unused bytes at the end of the segment, bit 0 marks the last
        // segment. E.g. 19 bytes arrive as 7, 7 and 5, and the third answer's command byte is
        // 0x05: no toggle, two unused, last.
        const int noData = (command >> 1) & 7;
        received += answer.mid(1, 7 - noData);
        if (command & 1)
            break;
        // Only the last segment may be short.
        QCOMPARE(noData, 0);
        toggle ^= 1;
    }
    QCOMPARE(received, text);

    // A repeated toggle bit ends the transfer with an abort.
    QCOMPARE(quint8(QByteArray::fromHex(m_client->sdo(5, initiate.toHex())).at(0)), quint8(0x41));
    QByteArray expected = QByteArray::fromHex("8040200000000305");
    expected[3] = char(subindex);
    // Sending toggle 1 first must be answered with an abort naming the same index and subindex.
    QCOMPARE(m_client->sdo(5, "7000000000000000"), expected.toHex());
}

// Requests arrive in odd-sized TCP chunks with no separators, together with junk text and a
// cut-off request; only the complete requests must be echoed and answered.
void tst_PlcSim::requestsSplitAndGlued()
{
    QVERIFY2(m_sim->start({QStringLiteral("--bus"), testBus()}), qPrintable(m_sim->logText()));
    m_client = std::make_unique<BridgeClient>(*m_sim);
    // No bus word from open(): "can0" is the start of the stream below, so it is cut into pieces
    // too.
    QVERIFY(m_client->open(QByteArray()));
    const QByteArray stream = "can0" + BridgeClient::requestLine(5, "4018100200000000") + "hello"
        + BridgeClient::requestLine(5, "40181004") // truncated: the next request follows at once
        + BridgeClient::requestLine(5, "4018100400000000")
        + BridgeClient::requestLine(9, "4018100200000000");
    // Odd chunk sizes cut the bus word, identifiers and data digits.
    static const int sizes[] = {2, 3, 1, 7, 5, 11, 13};
    // The chunk sizes cycle through the table; the last chunk may be shorter than its size.
    for (int pos = 0, i = 0; pos < stream.size(); ++i) {
        const int n = sizes[i % 7];
        m_client->write(stream.mid(pos, n));
        pos += n;
    }
    // Node 9's answer belongs to the last request, so the earlier ones have been handled by then.
    QVERIFY(m_client->waitForLine(0x589, 0));
    // The log comes through its own pipe: each line is waited for.
    QVERIFY(m_sim->waitForLog(QStringLiteral("rejected \"hello\"")));
    // The cut-off request is refused on its own, so the following complete request is still
    // recognised.
    QVERIFY(m_sim->waitForLog(QStringLiteral("rejected \"cansend can0 605#40181004\"")));

    // Requests are echoed in the order sent, answers come in the same order,
    // and each answer follows its request on the bus.
    QStringList requests;
    QStringList answers;
    QList<int> requestAt;
    QList<int> answerAt;
    // Identifier & 0xF80 picks the group: 0x600 to 0x67F are request echoes, 0x580 to 0x5FF
    // answers; heartbeats and other lines are ignored.
    for (int i = 0; i < m_client->lines.size(); ++i) {
        const BusLine &line = m_client->lines.at(i);
        // e.g. identifier 0x605 with its data gives "605:4018100200000000".
        const QString text = QStringLiteral("%1:%2")
                                 .arg(line.id, 0, 16)
                                 .arg(QString::fromLatin1(line.data.toHex()));
        if ((line.id & 0xF80) == 0x600) {
            requests << text;
            requestAt << i;
        } else if ((line.id & 0xF80) == 0x580) {
            answers << text;
            answerAt << i;
        }
    }
    QCOMPARE(requests,
        (QStringList {"605:4018100200000000", "605:4018100400000000", "609:4018100200000000"}));
    QCOMPARE(answers,
        (QStringList {"585:43181002a8c0fd05", "585:4318100462023501", "589:431810023cb9fd05"}));
    // Each answer comes after the echo of its own request.
    for (int i = 0; i < 3; ++i)
        QVERIFY(answerAt.at(i) > requestAt.at(i));
}

// Measures node 5's heartbeat period from arrival times and checks the payload of its beats and
// that node 9 beats too.
void tst_PlcSim::heartbeatPeriod()
{
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // All lines so far with the given identifier, in arrival order.
    auto heartbeats = [this](int id) {
        QList<BusLine> result;
        for (const BusLine &line : qAsConst(m_client->lines)) {
            if (line.id == id)
                result << line;
        }
        return result;
    };
    // Beats are timed on arrival here, and a loaded machine may delay a few of
    // them: the period is the median of the last eight intervals, taken once
    // eight have arrived undisturbed (a wrong period never gets there).
    auto medianPeriod = [&] {
        const QList<BusLine> beats = heartbeats(0x705);
        // Eight intervals need nine beats; fewer gives -1, which never passes the range check.
        if (beats.size() < 9)
            return qint64(-1);
        QList<qint64> intervals;
        for (int i = beats.size() - 8; i < beats.size(); ++i)
            intervals << beats.at(i).ms - beats.at(i - 1).ms;
        // Index 4 of the eight sorted intervals; e.g. 198 199 200 200 201 202 203 450 gives 201,
        // so one delayed beat does not move the result.
        std::sort(intervals.begin(), intervals.end());
        return intervals.at(intervals.size() / 2);
    };
    qint64 median = -1;
    // Retried on every wake-up of the wait loop until the median lands in 170 to 230 ms or the
    // time is up.
    const bool steady = m_sim->waitFor(
        [&] {
            median = medianPeriod();
            return median >= 170 && median <= 230;
        },
        WaitMs);
    QVERIFY2(steady, qPrintable(QStringLiteral("median period %1 ms").arg(median)));
    const QList<BusLine> beats = heartbeats(0x705);
    // The first beat is not checked; every later one must carry the single byte 0x05.
    for (int i = 1; i < beats.size(); ++i)
        QCOMPARE(beats.at(i).data, QByteArray(1, '\x05'));
    QVERIFY(!heartbeats(0x709).isEmpty());
}

// A silenced node sends no heartbeats and no answers, and a woken node does both again.
void tst_PlcSim::silenceStopsHeartbeatsAndAnswers()
{
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // Node 9 was beating before the silence, so its missing beats below mean something.
    QVERIFY(m_client->waitForLine(0x709, 0));
    m_sim->command(QStringLiteral("silence 9"));
    QVERIFY(m_sim->waitForLog(QStringLiteral("node 9 silenced")));
    // Anything already on its way has arrived by node 5's second heartbeat.
    int mark = m_client->lines.size();
    QVERIFY(m_client->waitForLine(0x705, mark));
    // The mark moves past node 5's second beat after the silence; node 9 lines before it may still
    // have been on the way.
    mark = m_client->find(0x705, mark) + 1;
    QVERIFY(m_client->waitForLine(0x705, mark));
    mark = m_client->find(0x705, mark) + 1;
    // Four more node 5 beats with no node 9 beat among them.
    QVERIFY(m_sim->waitFor(
        [&] {
            int count = 0;
            for (int i = mark; i < m_client->lines.size(); ++i)
                count += m_client->lines.at(i).id == 0x705;
            return count >= 4;
        },
        WaitMs));
    QCOMPARE(m_client->find(0x709, mark), -1);
    // No answer either. Two exchanges with node 5 mark the end of the wait: an
    // answer of node 9 would have been on the bus before the second of them.
    const int asked = m_client->lines.size();
    m_client->write(BridgeClient::requestLine(9, "4018100200000000"));
    // The two node 5 answers bound the wait for an answer from node 9.
    QCOMPARE(m_client->sdo(5, "4018100200000000"), QByteArray("43181002a8c0fd05"));
    QCOMPARE(m_client->sdo(5, "4018100200000000"), QByteArray("43181002a8c0fd05"));
    // The echo shows the request to node 9 reached the bus, so the missing answer is the node's
    // silence.
    QVERIFY(m_client->find(0x609, asked) >= 0); // the request itself was on the bus
    QCOMPARE(m_client->find(0x589, asked), -1);

    m_sim->command(QStringLiteral("wake 9"));
    // Searching from the mark finds a beat that came after the wake.
    QVERIFY(m_client->waitForLine(0x709, mark));
    QCOMPARE(m_client->sdo(9, "4018100200000000"), QByteArray("431810023cb9fd05"));
}

// Reads one value six times; it must stay within 8000 ± 2020 and take at least two distinct
// values.
void tst_PlcSim::liveValuesMove()
{
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    QSet<qint16> values;
    for (int i = 0; i < 6; ++i) {
        const QByteArray answer = QByteArray::fromHex(m_client->sdo(5, "4001200100000000"));
        QCOMPARE(answer.left(4), QByteArray::fromHex("4b012001"));
        // Little-endian signed 16-bit value from answer bytes 4 and 5.
        const qint16 value = qint16(quint8(answer.at(4)) | (quint8(answer.at(5)) << 8));
        QVERIFY2(value >= 8000 - 2020 && value <= 8000 + 2020, qPrintable(QString::number(value)));
        values.insert(value);
    }
    QVERIFY(values.size() >= 2);
}

// Rows of input commands with the code expected at 0x2200/1 afterwards. E.g. nominal 4 mA is 4 ×
// 65535/25 = 10485.6, expected 10486; module 20's points put 12 mA midway between 10000 and 50000,
// at 30000.
void tst_PlcSim::analogInputCurrent_data()
{
    // Module 20 held the points 10000 / 50000 (codes at 4 and 20 mA) at power-up; module 5
    // has no usable points and converts at the nominal 65535/25 codes per mA.
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("expected"); // code read at 0x2200/1, -1: the command is refused
    QTest::newRow("nominal scale") << QStringList {"input 5 1 4"} << 5 << 10486;
    QTest::newRow("nominal scale, top") << QStringList {"input 5 1 25"} << 5 << 65535;
    QTest::newRow("power-up points, mid") << QStringList {"input 20 1 12"} << 20 << 30000;
    QTest::newRow("power-up points, low") << QStringList {"input 20 1 4.000"} << 20 << 10000;
    QTest::newRow("written points do not move the converter")
        << QStringList {"set 20 0x2100 2 12345", "input 20 1 20"} << 20 << 50000;
    // Below the lower point the code is clamped to 0 instead of going negative.
    QTest::newRow("negative current clamps") << QStringList {"input 20 1 -2"} << 20 << 0;
    QTest::newRow("no such channel") << QStringList {"input 20 5 4"} << 20 << -1;
    QTest::newRow("not a number") << QStringList {"input 20 1 four"} << 20 << -1;
    QTest::newRow("negative noise") << QStringList {"input 20 1 4 -1"} << 20 << -1;
}

// Adds module 20 through standard input, applies the row's commands, then reads the input code
// back over SDO.
void tst_PlcSim::analogInputCurrent()
{
    QFETCH(QStringList, commands);
    QFETCH(int, node);
    QFETCH(int, expected);
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // Added in every row; node 5 rows use the module from the bus file.
    m_sim->command(QStringLiteral(
        "add {\"node\": 20, \"productCode\": 1, \"calibrationIndex\": \"0x2100\", \"objects\": ["
        "{\"index\": \"0x2100\", \"subindex\": 2, \"type\": \"uint16\", \"value\": 10000},"
        "{\"index\": \"0x2100\", \"subindex\": 3, \"type\": \"uint16\", \"value\": 50000},"
        "{\"index\": \"0x2200\", \"subindex\": 1, \"type\": \"uint16\", \"value\": 7,"
        " \"readOnly\": true}]}"));
    // sync() so the module exists before the first SDO request to node 20.
    QVERIFY(m_sim->sync());
    // Read before the commands, compared with the result in refused rows.
    const QByteArray before = m_client->sdo(node, "4000220100000000");
    // Log mark: the outcome lines are searched only after it.
    const int from = m_sim->logSize();
    for (const QString &command : qAsConst(commands))
        m_sim->command(command);
    // All commands have been carried out once sync() returns.
    QVERIFY(m_sim->sync());
    const QByteArray answer = QByteArray::fromHex(m_client->sdo(node, "4000220100000000"));
    QCOMPARE(answer.left(4), QByteArray::fromHex("4b002201"));
    // Little-endian unsigned 16-bit code from bytes 4 and 5.
    const int code = quint8(answer.at(4)) | (quint8(answer.at(5)) << 8);
    if (expected < 0) {
        // A refused command logs a failure and leaves the code as it was.
        QVERIFY(m_sim->waitForLog(QStringLiteral("\" failed: "), 5000, from));
        QCOMPARE(answer.toHex(), before);
    } else {
        QCOMPARE(code, expected);
        QVERIFY(
            m_sim->waitForLog(QStringLiteral("module: node %1 input 1 at").arg(node), 5000, from));
    }
}

// Fault commands send lines with broken layout or from another address, and closing standard input
// leaves the simulator running.
void tst_PlcSim::faultInjection()
{
    QVERIFY2(startWithClient(), qPrintable(m_sim->logText()));
    // True once any received line has exactly this text, bounded by WaitMs.
    auto waitForText = [this](const QString &text) {
        return m_sim->waitFor(
            [&] {
                for (const BusLine &line : qAsConst(m_client->lines)) {
                    if (line.text == text)
                        return true;
                }
                return false;
            },
            WaitMs);
    };
    m_sim->command(QStringLiteral("garbage not a bus line"));
    // Garbage arrives verbatim and is stored with id -1.
    QVERIFY(waitForText(QStringLiteral("not a bus line")));
    m_sim->command(QStringLiteral("overlong 5"));
    // Twelve bytes behind "[12]": the layout matches, so the line keeps identifier 0x585.
    QVERIFY(waitForText(QStringLiteral("  can0  585   [12]  43 18 10 02 01 02 03 04 AA BB CC DD")));
    m_sim->command(QStringLiteral("truncated 5"));
    QVERIFY(waitForText(QStringLiteral("  can0  585   [2]  43 18")));

    // Only datagrams after this mark are checked for the foreign sender.
    const int datagrams = m_client->senders.size();
    m_sim->command(QStringLiteral("foreign 70A#05"));
    QVERIFY(waitForText(QStringLiteral("  can0  70A   [1]  05")));
    // The foreign line must come from a different address, 127.0.0.3.
    QVERIFY(m_client->senders.mid(datagrams).contains(QHostAddress(QStringLiteral("127.0.0.3"))));

    // End of standard input does not stop the simulator.
    m_sim->process().closeWriteChannel();
    QVERIFY(m_sim->waitForLog(QStringLiteral("end of input; still running")));
    // SDO still works after standard input has ended; no further commands can be sent now.
    QCOMPARE(m_client->sdo(5, "4018100200000000"), QByteArray("43181002a8c0fd05"));
    QVERIFY(m_sim->isRunning());
}

// Request echo to answer, as the client sees them: the answer delay and the
// answer's frame, give or take the bridge's batching (2 ms).
void tst_PlcSim::answerTiming_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("commands");
    // "NODE:LOW-HIGH": the bounds of the node's answer delay in ms.
    QTest::addColumn<QStringList>("bounds");
    // Bus-wide delay 10 with jitter 25 gives 10 to 35 ms for both nodes.
    QTest::newRow("bus delay and jitter")
        << QStringList() << QStringList {"delay 10 25"} << QStringList {"5:10-35", "9:10-35"};
    // Per-node settings: node 5 at a fixed 60 ms, node 9 at 2 ms plus up to 12 ms.
    QTest::newRow("one module slow, one jittery")
        << QStringList() << QStringList {"delay 60 0 5", "delay 2 12 9"}
        << QStringList {"5:60-60", "9:2-14"};
    QTest::newRow("options") << QStringList {"--answer-delay", "15", "--answer-jitter", "10"}
                             << QStringList() << QStringList {"5:15-25", "9:15-25"};
    // A later bus-wide delay replaces node 5's own setting.
    QTest::newRow("bus delay again ends a module's own")
        << QStringList() << QStringList {"delay 60 0 5", "delay 3"}
        << QStringList {"5:3-3", "9:3-3"};
    // Module 20 takes its delay from the keys in the added module; node 5 is expected at exactly 1
    // ms.
    QTest::newRow("module keys of the bus file format")
        << QStringList()
        << QStringList {"add {\"node\": 20, \"answerDelayMs\": 40, \"answerJitterMs\": 20}"}
        << QStringList {"20:40-60", "5:1-1"};
}

// Samples the echo-to-answer delay per node against the row's bounds, then checks that a faster
// node asked later answers first.
void tst_PlcSim::answerTiming()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, bounds);
    QVERIFY2(startWithClient(arguments), qPrintable(m_sim->logText()));
    for (const QString &command : qAsConst(commands))
        m_sim->command(command);
    QVERIFY(m_sim->sync());
    // No command of the row was refused.
    QVERIFY(m_sim->findLog(QStringLiteral("\" failed: ")) < 0);

    struct Range
    {
        int node, low, high;
    };
    QList<Range> ranges;
    for (const QString &bound : qAsConst(bounds)) {
        // e.g. "9:2-14" splits on ':' and '-' into node 9, low 2, high 14.
        const QStringList parts = bound.split(QRegularExpression(QStringLiteral("[:-]")));
        ranges.append({parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt()});
    }
    // Twelve samples per node; the checks use the minimum, the median and the spread.
    constexpr int Samples = 12;
    constexpr int BridgeSlackMs = 3; // batching of the echo and of the answer
    for (const Range &r : qAsConst(ranges)) {
        QList<qint64> delays;
        for (int i = 0; i < Samples; ++i) {
            const int from = m_client->lines.size();
            QCOMPARE(m_client->sdo(r.node, "4018100200000000").left(8), QByteArray("43181002"));
            // The echo is searched after the request, the answer after the echo; both times come
            // from the client clock.
            const int echo = m_client->find(0x600 + r.node, from);
            QVERIFY(echo >= 0);
            const int answer = m_client->find(0x580 + r.node, echo);
            delays << m_client->lines.at(answer).ms - m_client->lines.at(echo).ms;
        }
        std::sort(delays.begin(), delays.end());
        // All sorted samples in one line, for failure messages.
        const QString seen = QStringLiteral("node %1: %2").arg(r.node).arg([&] {
            QStringList t;
            for (qint64 d : qAsConst(delays))
                t << QString::number(d);
            return t.join(QLatin1Char(' '));
        }());
        // Never early; a loaded machine may make a few late, not most.
        QVERIFY2(delays.first() >= r.low - BridgeSlackMs, qPrintable(seen));
        // Index 6 of 12 sorted samples is the upper median.
        QVERIFY2(delays.at(Samples / 2) <= r.high + BridgeSlackMs, qPrintable(seen));
        // For wide ranges the samples must spread by at least a quarter of it; e.g. 10 to 35 needs
        // max − min ≥ 6.
        if (r.high - r.low >= 10)
            QVERIFY2(delays.last() - delays.first() >= (r.high - r.low) / 4, qPrintable(seen));
    }

    // A module asked later with a shorter delay answers first.
    for (const Range &slow : qAsConst(ranges)) {
        for (const Range &fast : qAsConst(ranges)) {
            // Pairs whose ranges are at least 10 ms apart; e.g. node 5 at 60 ms against node 9 at
            // 2 to 14 ms. A node is never paired with itself, since low ≤ high.
            if (slow.low <= fast.high + 10)
                continue;
            const int from = m_client->lines.size();
            m_client->write(BridgeClient::requestLine(slow.node, "4018100200000000"));
            // The slow request's echo is seen before the fast request is sent.
            QVERIFY(m_client->waitForLine(0x600 + slow.node, from));
            m_client->write(BridgeClient::requestLine(fast.node, "4018100200000000"));
            QVERIFY(m_client->waitForLine(0x580 + slow.node, from));
            const int fastAnswer = m_client->find(0x580 + fast.node, from);
            // The fast answer must exist and come before the slow one.
            QVERIFY2(fastAnswer >= 0 && fastAnswer < m_client->find(0x580 + slow.node, from),
                qPrintable(QStringLiteral("node %1 after node %2").arg(fast.node).arg(slow.node)));
        }
    }
}

// Answers held back by a command or an option, and a case where a client abort withdraws the held
// answer.
void tst_PlcSim::lateAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("clientAborts");
    QTest::newRow("command") << QStringList() << QStringLiteral("late 100 400") << false;
    QTest::newRow("option") << QStringList {"--late", "100,400"} << QString() << false;
    QTest::newRow("client abort withdraws the held answer")
        << QStringList() << QStringLiteral("late 100 400") << true;
}

// With every answer held for 400 ms, the answer comes no earlier; after a client abort, the held
// answer never comes and the next request does not overlap.
void tst_PlcSim::lateAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    QFETCH(bool, clientAborts);
    // Matches the 400 ms set by the row's command or option.
    constexpr int HoldMs = 400;
    QVERIFY2(startWithClient(arguments), qPrintable(m_sim->logText()));
    if (!command.isEmpty()) {
        m_sim->command(command);
        // Only the command path is checked in the log; the option row relies on the held-answer
        // log line below.
        QVERIFY(m_sim->waitForLog(QStringLiteral("late answers: 100% held back 400 ms")));
    }
    const int from = m_client->lines.size();
    m_client->write(BridgeClient::requestLine(5, "4018100200000000"));
    QVERIFY(m_client->waitForLine(0x605, from));
    // Arrival time of the echo, the start of the hold as the client sees it.
    const qint64 askedMs = m_client->lines.at(m_client->find(0x605, from)).ms;
    QVERIFY(m_sim->waitForLog(
        QStringLiteral("node 5: late answer 43 18 10 02 A8 C0 FD 05 held back 400 ms")));
    if (!clientAborts) {
        QVERIFY(m_client->waitForLine(0x585, from));
        const BusLine answer = m_client->lines.at(m_client->find(0x585, from));
        QCOMPARE(answer.data.toHex(), QByteArray("43181002a8c0fd05"));
        // 3 ms of slack for the bridge's batching.
        QVERIFY2(
            answer.ms - askedMs >= HoldMs - 3, qPrintable(QString::number(answer.ms - askedMs)));
        return;
    }
    const int aborted = m_client->lines.size();
    // Abort request to node 5 while its answer is held.
    m_client->write(BridgeClient::requestLine(5, "8018100200000008"));
    QVERIFY(m_client->waitForLine(0x605, aborted));
    QVERIFY(m_sim->waitForLog(QStringLiteral("node 5: 1 owed answer(s) withdrawn (client abort)")));
    // Nothing came of the held answer by node 5's heartbeats well past its hold.
    QVERIFY(m_sim->waitFor(
        [&] {
            return !m_client->lines.isEmpty() && m_client->lines.last().ms > askedMs + HoldMs + 300;
        },
        WaitMs));
    QCOMPARE(m_client->find(0x585, from), -1);
    // The next request is answered (late again) and does not overlap.
    m_sim->command(QStringLiteral("late 0 0"));
    QCOMPARE(m_client->sdo(5, "4018100400000000"), QByteArray("4318100462023501"));
    const int at = m_sim->logSize();
    m_sim->command(QStringLiteral("bustime"));
    // Searched from the mark so an earlier bustime line is not taken.
    const int line = m_sim->waitForLogLine(QStringLiteral("bustime:"), at);
    QVERIFY(line >= 0);
    QVERIFY2(m_sim->log().at(line).contains(QLatin1String("overlapping requests 0,")),
        qPrintable(m_sim->log().at(line)));
}

// Rows of segmented uploads with one injected fault each, followed by a clean upload of the name
// to show the fault fired once.
void tst_PlcSim::segmentFaults_data()
{
    // Each exchange: "<request>><answer>" to node 5; no answer: a client abort,
    // only its echo is waited for. Name: "AI8-420 test module" (19 bytes, three
    // segments), version: "2.1.7" (one segment).
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QStringList>("exchanges");
    // Clean upload of the name: initiate and three segments with toggles 0, 1, 0.
    const QStringList cleanName {"4040200100000000>4140200113000000",
        "6000000000000000>004149382d343230", "7000000000000000>102074657374206d",
        "6000000000000000>056f64756c650000"};
    // The first segment arrives with toggle bit 1 (command byte 0x10); the client aborts, and a
    // segment request without an upload is refused.
    QTest::newRow("toggle-error, client aborts, then a clean upload")
        << QStringList() << QStringLiteral("toggle-error 5")
        << QStringLiteral("node 5: toggle-error: first segment of 0x2040/1 sent with toggle bit 1 "
                          "instead of 0")
        << (QStringList {"4040200100000000>4140200113000000", "6000000000000000>104149382d343230",
                "8040200100000305>", "6000000000000000>8000000001000405"}
               + cleanName);
    // The option skips the expedited read and strikes the first segmented upload: the version's
    // only segment carries toggle 1 (0x15 instead of 0x05).
    QTest::newRow("toggle-error waits for a segmented upload")
        << QStringList {"--toggle-error", "5"} << QString()
        << QStringLiteral("toggle-error: first segment of 0x2040/2 sent with toggle bit 1")
        << (QStringList {"4018100200000000>43181002a8c0fd05", "4040200200000000>4140200205000000",
                "6000000000000000>15322e312e370000"}
               + cleanName);
    // The second segment request is answered with an abort, and a further segment request is
    // refused.
    QTest::newRow("abort-segment, then a clean upload")
        << QStringList() << QStringLiteral("abort-segment 5")
        << QStringLiteral("node 5: abort 0x2040/1 code 0x08000000 (general error): abort-segment")
        << (QStringList {"4040200100000000>4140200113000000", "6000000000000000>004149382d343230",
                "7000000000000000>8040200100000008", "7000000000000000>8000000001000405"}
               + cleanName);
    // The version upload uses only a 0x60 request and passes; the abort strikes the name upload's
    // first 0x70 request.
    QTest::newRow("abort-segment waits for a 0x70")
        << QStringList {"--abort-segment", "5"} << QString()
        << QStringLiteral("code 0x08000000 (general error): abort-segment")
        << (QStringList {"4040200200000000>4140200205000000", "6000000000000000>05322e312e370000",
                "4040200100000000>4140200113000000", "6000000000000000>004149382d343230",
                "7000000000000000>8040200100000008"}
               + cleanName);
}

// Replays the row's exchanges with node 5 and checks the fault's log line and that exactly one
// fault fired.
void tst_PlcSim::segmentFaults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    QFETCH(QString, logged);
    QFETCH(QStringList, exchanges);
    QVERIFY2(startWithClient(arguments), qPrintable(m_sim->logText()));
    if (!command.isEmpty()) {
        m_sim->command(command);
        // The command is acknowledged in the log before the first request.
        QVERIFY(m_sim->waitForLog(QStringLiteral("module: node 5 ")));
    }
    for (const QString &exchange : qAsConst(exchanges)) {
        const QStringList parts = exchange.split(QLatin1Char('>'));
        // An empty answer marks a client abort: only its echo is waited for, since no answer
        // comes.
        if (parts.at(1).isEmpty()) {
            const int from = m_client->lines.size();
            m_client->write(BridgeClient::requestLine(5, parts.at(0).toLatin1()));
            QVERIFY(m_client->waitForLine(0x605, from));
            continue;
        }
        QCOMPARE(m_client->sdo(5, parts.at(0).toLatin1()), parts.at(1).toLatin1());
    }
    QVERIFY(m_sim->waitForLog(logged));
    // One shot.
    QVERIFY(m_sim->sync());
    // Both fault kinds counted together: one fault per row, the clean upload after it untouched.
    QCOMPARE(m_sim->log().filter(QStringLiteral("node 5: toggle-error:")).size()
            + m_sim->log().filter(QStringLiteral("(general error): abort-segment")).size(),
        1);
}

// With every line duplicated and three lines per datagram, each copy must directly follow its
// original, and some copies must land in the next datagram.
void tst_PlcSim::duplicatesFollowTheOriginal()
{
    // Three lines a datagram: some copies go out in the datagram after their original.
    QVERIFY2(startWithClient({QStringLiteral("--batch-lines"), QStringLiteral("3"),
                 QStringLiteral("--heartbeat"), QStringLiteral("0")}),
        qPrintable(m_sim->logText()));
    // Every bus line is sent twice from now on.
    m_sim->command(QStringLiteral("dup 100"));
    QVERIFY(m_sim->waitForLog(QStringLiteral("duplicating 100%")));
    const int from = m_client->lines.size();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_client->sdo(i % 2 ? 9 : 5, "4018100200000000").left(8), QByteArray("43181002"));
    // Five echoes and five answers, each twice, each copy right after its original
    // (boot-up frames may come in between pairs).
    auto isSdo = [](const BusLine &line) {
        return (line.id & 0xF80) == 0x580 || (line.id & 0xF80) == 0x600;
    };
    // Five exchanges give ten SDO lines, twenty with copies.
    QVERIFY(m_sim->waitFor(
        [&] {
            const QList<BusLine> lines = m_client->lines.mid(from);
            return std::count_if(lines.begin(), lines.end(), isSdo) >= 20;
        },
        WaitMs));
    const QList<BusLine> lines = m_client->lines.mid(from);
    int echoes = 0;
    int answers = 0;
    int split = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!isSdo(lines.at(i)))
            continue;
        QVERIFY(i + 1 < lines.size());
        QCOMPARE(lines.at(i + 1).text, lines.at(i).text);
        echoes += (lines.at(i).id & 0xF80) == 0x600;
        answers += (lines.at(i).id & 0xF80) == 0x580;
        // Counts pairs whose copy came in a later datagram.
        split += lines.at(i + 1).datagram != lines.at(i).datagram;
        ++i;
    }
    QCOMPARE(echoes, 5);
    QCOMPARE(answers, 5);
    QVERIFY(split > 0);
}

// Rows of steps, each with the overlap count the simulator's bustime report must give.
void tst_PlcSim::overlapsPerNode_data()
{
    // Steps: "> COMMAND" (then a sync), "N HEX" (request to node N, waits for
    // its echo), "N?" (waits for node N's next answer line), "N!" (waits until
    // node N's next answer is on the bus, before the bridge forwards it).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // Node 5 gets three requests while its first is still pending (two overlaps), node 9 gets two
    // (one overlap).
    QTest::newRow("retry after a time-out, two nodes") << QStringList {"> delay 300 0 5",
        "> delay 300 0 9", "5 4018100200000000", "5 4018100200000000", "9 4018100200000000",
        "5 4018100400000000", "9 4018100400000000", "5?", "5?", "5?", "9?",
        "9?"} << QStringLiteral("overlapping requests 3 (node 5: 2, node 9: 1),");
    // The held answer keeps node 5's first transfer open, so its second request overlaps once.
    QTest::newRow("held-back late answer keeps the transfer open") << QStringList {"> late 100 300",
        "5 4018100200000000", "9 4018100200000000", "5 4018100200000000", "> late 0 0", "5?", "5?",
        "9?"} << QStringLiteral("overlapping requests 1 (node 5: 1),");
    // Each segment request waits for the previous answer, so nothing overlaps.
    QTest::newRow("segment requests after each segment answer") << QStringList {"> delay 20 10",
        "5 4040200100000000", "5?", "5 6000000000000000", "5?", "5 7000000000000000", "5?",
        "5 6000000000000000", "5?"} << QStringLiteral("overlapping requests 0,");
    // The bridge forwards slowly; each next request waits until the answer is on the bus, so it
    // does not count as an overlap even though the client has not seen the answer.
    QTest::newRow("answer on the bus, bridge slow") << QStringList {"> batch 16 2000",
        "5 4018100200000000", "5!", "5 4018100400000000", "5!", "> batch 16 2", "5?", "5?"}
                                                    << QStringLiteral("overlapping requests 0,");
    // After the client abort, the next request to node 5 does not count as an overlap.
    QTest::newRow("request after a client abort") << QStringList {"> delay 300 0 5",
        "5 4040200100000000", "5 8040200100000008", "> delay 1 0 5", "5 4018100200000000", "5?"}
                                                  << QStringLiteral("overlapping requests 0,");
}

// Runs the row's steps and compares the overlap figures of the bustime report.
void tst_PlcSim::overlapsPerNode()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    // --verbose, so the simulator logs the "bus:" lines that the '!' steps wait for.
    QVERIFY2(startWithClient({QStringLiteral("--verbose")}), qPrintable(m_sim->logText()));
    QVERIFY(m_sim->sync());
    // Statistics start from zero after the startup traffic.
    m_sim->command(QStringLiteral("bustime reset"));
    const int mark = m_client->lines.size();
    const int logMark = m_sim->logSize();
    // Per-node running count of answers waited for with '?'.
    QHash<int, int> answersSeen; // per node: waited for so far
    // Per-node running count of answers waited for on the bus with '!'.
    QHash<int, int> answersOnBus;
    // Counts lines with the identifier since the mark.
    auto countLines = [&](int id) {
        int n = 0;
        for (int i = mark; i < m_client->lines.size(); ++i)
            n += m_client->lines.at(i).id == id;
        return n;
    };
    for (const QString &step : qAsConst(steps)) {
        if (step.startsWith(QLatin1Char('>'))) {
            m_sim->command(step.mid(2));
            QVERIFY(m_sim->sync());
        } else if (step.endsWith(QLatin1Char('?'))) {
            const int node = step.chopped(1).toInt();
            // e.g. the third "5?" waits until three node 5 answers have arrived since the mark.
            const int wanted = ++answersSeen[node];
            QVERIFY2(m_sim->waitFor([&] { return countLines(0x580 + node) >= wanted; }, WaitMs),
                qPrintable(step));
        } else if (step.endsWith(QLatin1Char('!'))) {
            const int node = step.chopped(1).toInt();
            const int wanted = ++answersOnBus[node];
            // Text of an answer line in the verbose log; the search is limited to lines after
            // logMark.
            const QString onBus = QStringLiteral("bus:  can0  %1 ").arg(0x580 + node, 0, 16);
            QVERIFY2(m_sim->waitFor(
                         [&] { return m_sim->log().mid(logMark).filter(onBus).size() >= wanted; },
                         WaitMs),
                qPrintable(step));
        } else {
            const QStringList parts = step.split(QLatin1Char(' '));
            const int node = parts.at(0).toInt();
            // The echo count before the request; the wait is for one more.
            const int echoes = countLines(0x600 + node);
            m_client->write(BridgeClient::requestLine(node, parts.at(1).toLatin1()));
            QVERIFY2(m_sim->waitFor([&] { return countLines(0x600 + node) > echoes; }, WaitMs),
                qPrintable(step));
        }
    }
    const int from = m_sim->logSize();
    m_sim->command(QStringLiteral("bustime"));
    // Searched from the mark so only this report counts.
    const int line = m_sim->waitForLogLine(QStringLiteral("bustime:"), from);
    QVERIFY(line >= 0);
    QVERIFY2(m_sim->log().at(line).contains(expected), qPrintable(m_sim->log().at(line)));
}

// A parent that dies without stopping the simulator (a crashed test, a killed
// script) takes the simulator with it.
void tst_PlcSim::endsWithItsParent()
{
    // A shell starts the simulator in the background with the shell's own PID as parent, prints
    // the simulator's PID and waits.
    QProcess parent;
    parent.setProcessChannelMode(QProcess::MergedChannels);
    // "$0" is the program and "$1" the bus file, passed as the arguments after the script; its own
    // address and TCP port are given on the command line.
    parent.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
            QStringLiteral("\"$0\" --parent-pid $$ --no-stdin --bus \"$1\" --address 127.0.0.41 "
                           "--tcp-port 6681 </dev/null 2>&1 & echo \"pid=$!\"; wait"),
            PlcSimProcess::program(), testBus()});
    QVERIFY(parent.waitForStarted(WaitMs));
    QByteArray output;
    // Output accumulates across retries until the ready line appears; the simulator's standard
    // error goes to the shell's output.
    QTRY_VERIFY_WITH_TIMEOUT((output += parent.readAll()).contains("plcsim ready"), WaitMs);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("pid=(\\d+)")).match(QString::fromLatin1(output));
    QVERIFY2(m.hasMatch(), output.constData());
    const qint64 pid = m.captured(1).toLongLong();
    // The simulator is running before its parent is killed.
    QVERIFY(!processGone(pid));

    // The shell is killed, so nothing stops the simulator; it must end on its own.
    parent.kill();
    QVERIFY(parent.waitForFinished(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), WaitMs);
}

// Test main on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_PlcSim)
#include "tst_plcsim.moc"
