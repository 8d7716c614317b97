/*
 * Tests the UDP configuration link TavrixConf and its CBC block cipher against a fake service on a
 * second loopback address and, when built, a simulator process. Helpers in TavrixConfPrivate fix
 * the wire formats. plainForm terminates text and pads it to 256 bytes, block cuts or zero-pads to
 * 256, sessionKey and initVector turn a reply's key fields and vector into cipher input, and
 * textView reads text back out of a datagram. A session starts with connectToPLC sending the
 * service text in plain form. The reply carries semicolon-separated fields with key material and
 * an enciphered challenge; udpDatagram then reports "ok" or "fail", and only after "ok" are
 * datagrams enciphered both ways. Because UDP replies arrive asynchronously, cases often send a
 * known later datagram as a marker proving earlier ones were handled.
 */
#include "tavrixconf.h"
#include "tavrixconf_p.h"

#include "../plcsim/plcsimprocess.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Sent first by the link, expected as the plaintext of a reply's challenge, and field 0 of every
// reply built here.
const QByteArray Service("ISaGRAF Workbench ACP");
// A second fake on ForeignAddress can share the same port yet be told apart by sender address.
const QHostAddress PlcAddress(QStringLiteral("127.0.0.2"));
const QHostAddress ForeignAddress(QStringLiteral("127.0.0.3"));

// Four key fields and a 64-bit vector as written into a handshake reply; fields[0..3] land at
// reply indexes 5 to 8.
struct KeyMaterial
{
    qint32 fields[4];
    quint64 vector;
};

// Fields 7 and 8 (one hexadecimal, one decimal in the key) have the top bit set.
const KeyMaterial Material {{0x1a2b3c4d, 17, -559038737, -4242}, Q_UINT64_C(0xffff123456789abc)};

// A stand-in for the PLC's configuration service on a loopback address.
class FakePlc
{
public:
    // Shared binding lets the link under test bind the same port on this machine; bound records
    // the outcome instead of failing, so initTestCase can report it.
    explicit FakePlc(const QHostAddress &address)
    {
        bound = socket.bind(address, TavrixConf::Port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }

    // Waits up to 2 s for a datagram; if none came it returns an invalid QNetworkDatagram, which
    // callers check with isValid or by its data.
    QNetworkDatagram receive()
    {
        if (!socket.hasPendingDatagrams())
            QSignalSpy(&socket, &QUdpSocket::readyRead).wait(2000);
        if (!socket.hasPendingDatagrams())
            return QNetworkDatagram();
        const QNetworkDatagram datagram = socket.receiveDatagram();
        // The sender is kept so replies go back to the address the link sent from.
        lastSender = datagram.senderAddress();
        return datagram;
    }

    void send(const QByteArray &data, const QHostAddress &to)
    {
        // Every reply goes to TavrixConf::Port on the given address, and the whole datagram must
        // be written.
        QCOMPARE(socket.writeDatagram(data, to, TavrixConf::Port), qint64(data.size()));
    }

    QUdpSocket socket;
    QHostAddress lastSender;
    bool bound = false;
};

QByteArray enciphered(const KeyMaterial &m, const QString &text)
{
    // Builds a challenge as the service would: the text in plain form, enciphered with the key and
    // vector derived from m by the same helpers the link uses.
    TavrixCipher cipher;
    cipher.setKey(
        TavrixConfPrivate::sessionKey(m.fields[0], m.fields[1], m.fields[2], m.fields[3]));
    cipher.setIv(TavrixConfPrivate::initVector(m.vector));
    return cipher.encrypt(TavrixConfPrivate::block(TavrixConfPrivate::plainForm(text)));
}

QByteArray decipheredBlock(const KeyMaterial &m, const QByteArray &data)
{
    // Used to check what the link sent; returns the whole 256-byte block, padding included.
    TavrixCipher cipher;
    cipher.setKey(
        TavrixConfPrivate::sessionKey(m.fields[0], m.fields[1], m.fields[2], m.fields[3]));
    cipher.setIv(TavrixConfPrivate::initVector(m.vector));
    return cipher.decrypt(data);
}

// Chooses the decimal form of key fields in a reply; Unsigned writes a negative field as its value
// plus 2^32.
enum class KeyForm { Signed, Unsigned };

// A reply as the service builds it: 13 fields, the vector, the challenge; the
// key fields as signed or as unsigned 32-bit decimals.
QByteArray handshakeReply(const KeyMaterial &keyFields, const QByteArray &challenge,
    int fieldCount = 15, KeyForm form = KeyForm::Signed)
{
    // Layout: index 0 is the service, 1 to 4 are filler, 5 to 8 the key fields, 9 to 12 filler, 13
    // the vector in decimal and 14 the challenge in Base64, 15 fields in all.
    QList<QByteArray> fields {Service, "1", "", "3", "4"};
    for (qint32 v : keyFields.fields)
        fields << (form == KeyForm::Unsigned ? QByteArray::number(quint32(v))
                                             : QByteArray::number(v));
    fields << "9"
           << "10"
           << "11"
           << "12" << QByteArray::number(keyFields.vector) << challenge.toBase64();
    // Removing the second-to-last field keeps the challenge last. With fieldCount 13 the vector
    // goes, then "12", leaving indexes 0 to 11 plus the challenge.
    while (fields.size() > fieldCount)
        fields.removeAt(fields.size() - 2);
    return fields.join(';');
}

// The reply with one field replaced.
QByteArray withField(const QByteArray &reply, int index, const QByteArray &text)
{
    // Indexes count from 0 across the semicolon-separated fields and must be below the field
    // count.
    QList<QByteArray> fields = reply.split(';');
    fields[index] = text;
    return fields.join(';');
}

} // namespace

class tst_TavrixConf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cipherVector();
    void formats();
    void textView_data();
    void textView();
    void plainBeforeHandshake();
    void handshake_data();
    void handshake();
    void errors_data();
    void errors();
    void replyStopsHandshakeTimer();
    void foreignSendersDropped();
    void noSecretsInLog();
    void simulator_data();
    void simulator();
};

void tst_TavrixConf::initTestCase()
{
    // Every case binds a fake on PlcAddress; if that fails here, QtTest runs no further test
    // functions and prints the socket's error.
    FakePlc probe(PlcAddress);
    QVERIFY2(probe.bound, qPrintable(probe.socket.errorString()));
}

// Published Blowfish-CBC test vector.
void tst_TavrixConf::cipherVector()
{
    TavrixCipher cipher;
    // Without a key, encrypt yields an empty array.
    QVERIFY(!cipher.hasKey());
    QVERIFY(cipher.encrypt(QByteArray(8, 'x')).isEmpty());

    QVERIFY(cipher.setKey(QByteArray::fromHex("0123456789ABCDEFF0E1D2C3B4A59687")));
    cipher.setIv(QByteArray::fromHex("FEDCBA9876543210"));
    QByteArray plain("7654321 Now is the time for ");
    // The text is zero-padded to 32 bytes, four 8-byte blocks.
    plain.append(32 - plain.size(), '\0');
    const QByteArray expected
        = QByteArray::fromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

    QCOMPARE(cipher.encrypt(plain), expected);
    // The vector is not chained from one call to the next.
    QCOMPARE(cipher.encrypt(plain), expected);
    QCOMPARE(cipher.decrypt(expected), plain);
    // 30 bytes are not a multiple of the 8-byte block, so encrypt returns empty instead of
    // padding.
    QVERIFY(cipher.encrypt(plain.left(30)).isEmpty());
}

void tst_TavrixConf::formats()
{
    const QByteArray plain = TavrixConfPrivate::plainForm(QStringLiteral("stop can2udp;"));
    // "stop can2udp;" has 13 characters; with the zero byte that makes 14, and the other 242 bytes
    // are 0x01.
    QCOMPARE(plain.size(), 256);
    QCOMPARE(plain.left(14), QByteArray("stop can2udp;\0", 14));
    QCOMPARE(plain.mid(14), QByteArray(242, '\x01'));

    const QString longText(300, QLatin1Char('a'));
    // A 300-character text is already past 256 bytes, so it only gets its zero byte and is never
    // cut.
    QCOMPARE(TavrixConfPrivate::plainForm(longText), longText.toLatin1() + QByteArray(1, '\0'));
    // block zero-pads "ab" to 256 bytes and cuts 300 bytes down to 256.
    QCOMPARE(TavrixConfPrivate::block(QByteArray("ab")), QByteArray("ab") + QByteArray(254, '\0'));
    QCOMPARE(TavrixConfPrivate::block(QByteArray(300, 'z')), QByteArray(256, 'z'));

    // The key is the four fields written in turn: 0x12ab as "0x000012ab", −5 as "-5", −1 as
    // "0xffffffff" and 42 as "42". The first and third are eight hex digits of the 32-bit pattern;
    // the second and fourth are signed decimals.
    QCOMPARE(
        TavrixConfPrivate::sessionKey(0x12ab, -5, -1, 42), QByteArray("0x000012ab-50xffffffff42"));
    // Only the low six bytes of the vector are used, high byte first, followed by two zero bytes.
    QCOMPARE(TavrixConfPrivate::initVector(Q_UINT64_C(0x1122334455667788)),
        QByteArray::fromHex("3344556677880000"));
}

void tst_TavrixConf::textView_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("text");
    // plainForm("abc") reads back as "abc" because everything from the zero byte on is cut.
    QTest::newRow("plain form") << TavrixConfPrivate::plainForm(QStringLiteral("abc"))
                                << QByteArray("abc");
    QTest::newRow("blanks both ends") << QByteArray(" \t\r\nabc d\n  ") << QByteArray("abc d");
    QTest::newRow("zero padded") << QByteArray("ok\0\0\0", 5) << QByteArray("ok");
    // Blanks are trimmed before the cut at the first zero byte, so the blank just before it stays.
    QTest::newRow("blank before zero kept") << QByteArray("ok \0 x", 6) << QByteArray("ok ");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_TavrixConf::textView()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, text);
    QCOMPARE(TavrixConfPrivate::textView(datagram), text);
}

void tst_TavrixConf::plainBeforeHandshake()
{
    FakePlc plc(PlcAddress);
    TavrixConf link;

    link.connectToPLC(PlcAddress);
    QNetworkDatagram datagram = plc.receive();
    // Before any handshake, the first datagram is the 21-byte service text, a zero byte and 234
    // bytes of 0x01: 256 in all.
    QCOMPARE(datagram.data().size(), 256);
    QCOMPARE(datagram.data().left(22), Service + QByteArray(1, '\0'));
    QCOMPARE(datagram.data().mid(22), QByteArray(234, '\x01'));

    // With no handshake answered, later datagrams go out in plain form too.
    link.sendDatagram(PlcAddress, QStringLiteral("start can2udp;"));
    datagram = plc.receive();
    QCOMPARE(datagram.data(), TavrixConfPrivate::plainForm(QStringLiteral("start can2udp;")));
}

void tst_TavrixConf::handshake_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("result");

    // The valid challenge is the service text enciphered with Material's key and vector.
    const QByteArray challenge = enciphered(Material, QString::fromLatin1(Service));
    QByteArray tampered = challenge;
    // Flipping one bit of byte 3 changes the deciphered text, so it no longer equals the service
    // text.
    tampered[3] = char(tampered[3] ^ 0x40);
    KeyMaterial otherKey = Material;
    // Changing fields[2] by one changes the session key.
    otherKey.fields[2] += 1;
    KeyMaterial otherVector = Material;
    // Bit 0 lies within the six bytes initVector uses, so this changes the vector.
    otherVector.vector ^= 1;

    QTest::newRow("valid") << handshakeReply(Material, challenge) << "ok";
    QTest::newRow("key fields as unsigned decimals")
        << handshakeReply(Material, challenge, 15, KeyForm::Unsigned) << "ok";
    // Index 6 holds fields[1], which is 17; a leading plus sign is accepted.
    QTest::newRow("key field with a plus sign")
        << withField(handshakeReply(Material, challenge), 6, "+17") << "ok";
    // Beyond 32 bits a field is no key value, in either form: it counts as 0.
    QTest::newRow("key field of 2^32")
        << withField(handshakeReply(Material, challenge), 6, "4294967313") << "fail";
    QTest::newRow("key field below -2^31")
        << withField(handshakeReply(Material, challenge), 8, "-4294971538") << "fail";
    QTest::newRow("leading blanks")
        << QByteArray(" \t\n ") + handshakeReply(Material, challenge) << "ok";
    // Wrapping the reply in plainForm adds a zero byte and 0x01 padding, which textView strips
    // before parsing.
    QTest::newRow("plain form padding")
        << TavrixConfPrivate::plainForm(QString::fromLatin1(handshakeReply(Material, challenge)))
        << "ok";
    QTest::newRow("tampered challenge") << handshakeReply(Material, tampered) << "fail";
    QTest::newRow("other key fields") << handshakeReply(otherKey, challenge) << "fail";
    QTest::newRow("other vector") << handshakeReply(otherVector, challenge) << "fail";
    QTest::newRow("challenge of another text")
        << handshakeReply(Material, enciphered(Material, QStringLiteral("hello"))) << "fail";
    // Without the vector field the handshake cannot succeed.
    QTest::newRow("fields 0..12 only") << handshakeReply(Material, challenge, 13) << "fail";
    QTest::newRow("service text alone") << Service << "fail";
}

// Handshake against a fake PLC; after "ok" the link enciphers both ways.
void tst_TavrixConf::handshake()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, result);
    // The result column is the text udpDatagram must carry for this reply.
    const bool ok = result == QLatin1String("ok");

    FakePlc plc(PlcAddress);
    TavrixConf link;
    // Spies are attached before connectToPLC so nothing emitted during the handshake is missed.
    QSignalSpy datagrams(&link, &TavrixConf::udpDatagram);
    QSignalSpy connected(&link, &TavrixConf::udpConnected);

    QSignalSpy errors(&link, &TavrixConf::errorOccurred);
    if (!ok) {
        // Once for the reply, once for the marker below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HandshakeError"));
        // Each failing reply logs a HandshakeError warning that must appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HandshakeError"));
    }

    link.connectToPLC(PlcAddress);
    // The fake must first receive the service text to learn the link's address.
    QVERIFY(plc.receive().isValid());
    plc.send(reply, plc.lastSender);
    QVERIFY(datagrams.wait(2000));
    QCOMPARE(datagrams.size(), 1);
    QCOMPARE(datagrams.first().first().toString(), result);
    QCOMPARE(connected.size(), ok ? 1 : 0);
    // After success error() is NoError and errorString is empty; after failure both describe the
    // handshake error.
    QCOMPARE(link.error(), ok ? TavrixConf::NoError : TavrixConf::HandshakeError);
    QCOMPARE(link.errorString().isEmpty(), ok);
    if (!ok) {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<TavrixConf::Error>(), TavrixConf::HandshakeError);
        // The error text names the PLC's address.
        QVERIFY2(
            link.errorString().contains(PlcAddress.toString()), qPrintable(link.errorString()));
        // The same reply again is the marker: by its "fail" the first one has
        // been handled completely, and it connected nothing.
        plc.send(reply, plc.lastSender);
        QTRY_COMPARE_WITH_TIMEOUT(datagrams.size(), 2, 2000);
        QCOMPARE(datagrams.last().first().toString(), QStringLiteral("fail"));
        QCOMPARE(connected.size(), 0);
    }

    const QString command = QStringLiteral("start can2udp;");
    link.sendDatagram(PlcAddress, command);
    link.sendDatagram(PlcAddress, command);
    // The two datagrams are read in send order over loopback.
    const QByteArray first = plc.receive().data();
    const QByteArray second = plc.receive().data();
    QCOMPARE(first.size(), 256);
    // Equal plaintext gives equal ciphertext because the vector restarts for every datagram, as
    // cipherVector shows.
    QCOMPARE(second, first);
    if (!ok) {
        // After a failed handshake the link still sends, but in plain form.
        QCOMPARE(first, TavrixConfPrivate::plainForm(command));
        // A new handshake starts without the old error.
        link.connectToPLC(PlcAddress);
        // connectToPLC clears the error state at once, before any reply.
        QCOMPARE(link.error(), TavrixConf::NoError);
        QCOMPARE(link.errorString(), QString());
        return;
    }
    QVERIFY(first != TavrixConfPrivate::plainForm(command));
    // Deciphered with Material, the datagram gives back exactly the 256-byte plain form.
    QCOMPARE(decipheredBlock(Material, first), TavrixConfPrivate::plainForm(command));

    // An enciphered answer comes back as its text.
    plc.send(enciphered(Material, QStringLiteral("started can2udp")), plc.lastSender);
    // An enciphered datagram from the PLC is deciphered and emitted as its text.
    QVERIFY(datagrams.wait(2000));
    QCOMPARE(datagrams.last().first().toString(), QStringLiteral("started can2udp"));

    // A new handshake turns enciphering off until it is answered.
    link.connectToPLC(PlcAddress);
    // After a new connectToPLC the service text goes out plain, and the command that follows is
    // plain too.
    QCOMPARE(plc.receive().data(), TavrixConfPrivate::plainForm(QString::fromLatin1(Service)));
    link.sendDatagram(PlcAddress, command);
    QCOMPARE(plc.receive().data(), TavrixConfPrivate::plainForm(command));
}

namespace {
// Selects which failure an errors row triggers.
enum class Provoke { PortTaken, NoReply, Oversized, KeyLost };
}
// The macro sits at global scope, where Qt requires it, so QTest can store Provoke in a data
// column and QFETCH can read it back.
Q_DECLARE_METATYPE(Provoke)

void tst_TavrixConf::errors_data()
{
    QTest::addColumn<Provoke>("provoke");
    QTest::addColumn<TavrixConf::Error>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("port taken") << Provoke::PortTaken << TavrixConf::BindError
                                << "Cannot bind UDP port 6670";
    QTest::newRow("no handshake reply") << Provoke::NoReply << TavrixConf::HandshakeError
                                        << "No handshake reply from 127.0.0.2 within 200 ms";
    QTest::newRow("datagram too large") << Provoke::Oversized << TavrixConf::SendError
                                        << "Cannot send a datagram of 70001 bytes to 127.0.0.2";
    QTest::newRow("key lost after the handshake") << Provoke::KeyLost << TavrixConf::CipherError
                                                  << "Cannot encipher a datagram for 127.0.0.2";
}

// Every failure sets the error value and text, emits errorOccurred and logs a
// warning with the same text.
void tst_TavrixConf::errors()
{
    QFETCH(Provoke, provoke);
    QFETCH(TavrixConf::Error, error);
    QFETCH(QString, text);

    // The blocker lives to the end of the test, so the port stays taken throughout.
    QUdpSocket blocker;
    if (provoke == Provoke::PortTaken) {
        // Bound without sharing, the port is closed to the link's shared bind.
        QVERIFY2(
            blocker.bind(QHostAddress::Any, TavrixConf::Port, QAbstractSocket::DontShareAddress),
            qPrintable(blocker.errorString()));
    }
    FakePlc plc(PlcAddress);
    // The warning is expected before the link is built because, when the port is taken, it is
    // logged during construction.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(text)));
    TavrixConf link;
    QSignalSpy errors(&link, &TavrixConf::errorOccurred);
    QSignalSpy datagrams(&link, &TavrixConf::udpDatagram);

    switch (provoke) {
    case Provoke::PortTaken:
        // Known at once; the signal follows from the event loop.
        QCOMPARE(link.error(), TavrixConf::BindError);
        // The error value is set in the constructor, while errorOccurred is delivered only later
        // from the event loop.
        QVERIFY(errors.isEmpty());
        break;
    case Provoke::NoReply:
        // A 200 ms timeout keeps the wait for the missing reply short.
        link.setHandshakeTimeout(200);
        QCOMPARE(link.handshakeTimeout(), 200);
        link.connectToPLC(PlcAddress);
        QVERIFY(plc.receive().isValid());
        break;
    case Provoke::Oversized:
        // Sent before any handshake, so it goes out in plain form.
        link.sendDatagram(PlcAddress, QString(70000, QLatin1Char('a')));
        break;
    case Provoke::KeyLost:
        link.connectToPLC(PlcAddress);
        QVERIFY(plc.receive().isValid());
        plc.send(handshakeReply(Material, enciphered(Material, QString::fromLatin1(Service))),
            plc.lastSender);
        QVERIFY(QSignalSpy(&link, &TavrixConf::udpConnected).wait(2000));
        // Clearing the key through the private object after a successful handshake makes the next
        // encipher fail.
        TavrixConfPrivate::get(&link)->cipher.setKey(QByteArray());
        link.sendDatagram(PlcAddress, QStringLiteral("start can2udp;"));
        break;
    }

    // Polls so that queued or timer-driven errors also arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 2000);
    QCOMPARE(errors.first().first().value<TavrixConf::Error>(), error);
    QCOMPARE(link.error(), error);
    // startsWith allows more text after the expected prefix.
    QVERIFY2(link.errorString().startsWith(text), qPrintable(link.errorString()));
    if (provoke == Provoke::NoReply)
        QVERIFY(datagrams.isEmpty()); // no reply, so no "fail" either

    if (provoke == Provoke::PortTaken) {
        // A handshake cannot be answered: it says so at once instead of timing out.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("UDP port 6670 is not bound"));
        // On an unbound link connectToPLC emits errorOccurred at once, so the count reaches 2
        // without waiting.
        link.connectToPLC(PlcAddress);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(link.error(), TavrixConf::BindError);
    }
    if (provoke == Provoke::KeyLost) {
        // Nothing went out: the next datagram the PLC sees is the new handshake.
        link.connectToPLC(PlcAddress);
        // The next datagram received is the plain service text, so the datagram that failed to
        // encipher never reached the socket.
        QCOMPARE(plc.receive().data(), TavrixConfPrivate::plainForm(QString::fromLatin1(Service)));
    }
}

// A reply stops the handshake's clock: no HandshakeError follows a success.
void tst_TavrixConf::replyStopsHandshakeTimer()
{
    FakePlc plc(PlcAddress);
    TavrixConf link;
    QSignalSpy errors(&link, &TavrixConf::errorOccurred);
    QSignalSpy connected(&link, &TavrixConf::udpConnected);
    // 1500 ms leaves ample time for the reply to arrive first.
    const int timeout = 1500;
    link.setHandshakeTimeout(timeout);

    link.connectToPLC(PlcAddress);
    // Started after the handshake's timer with the same interval, so it fires after it.
    QTimer marker;
    marker.setSingleShot(true);
    QSignalSpy markerFired(&marker, &QTimer::timeout);
    marker.start(timeout);

    QVERIFY(plc.receive().isValid());
    plc.send(handshakeReply(Material, enciphered(Material, QString::fromLatin1(Service))),
        plc.lastSender);
    QVERIFY(connected.wait(timeout));
    // Waiting for the marker gives the handshake timer the chance to fire had the reply not
    // stopped it.
    QVERIFY(markerFired.wait(2 * timeout));
    QVERIFY2(errors.isEmpty(), qPrintable(link.errorString()));
    QCOMPARE(link.error(), TavrixConf::NoError);
}

// Only the address of the last handshake may answer; everything else,
// handshake replies and enciphered datagrams alike, is dropped.
void tst_TavrixConf::foreignSendersDropped()
{
    FakePlc plc(PlcAddress);
    FakePlc foreign(ForeignAddress);
    QVERIFY(foreign.bound);
    TavrixConf link;
    QSignalSpy datagrams(&link, &TavrixConf::udpDatagram);
    QSignalSpy connected(&link, &TavrixConf::udpConnected);

    const QByteArray goodReply
        = handshakeReply(Material, enciphered(Material, QString::fromLatin1(Service)));

    // Before any handshake nobody is listened to.
    TavrixConfPrivate::get(&link)->handleDatagram(goodReply, PlcAddress);
    // handleDatagram is called directly with the PLC's address before any connectToPLC; nothing is
    // emitted.
    QCOMPARE(datagrams.size(), 0);
    link.connectToPLC(PlcAddress);
    QVERIFY(plc.receive().isValid());

    // The foreign reply goes first; two failing replies of the PLC after it
    // are the markers: once both have been handled, so has the foreign one.
    const QByteArray badReply = handshakeReply(Material, QByteArray("garbage"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HandshakeError"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HandshakeError"));
    // The foreign fake sends a reply that would give "ok" to the link's address from
    // ForeignAddress.
    foreign.send(goodReply, plc.lastSender);
    plc.send(badReply, plc.lastSender);
    QTRY_COMPARE_WITH_TIMEOUT(datagrams.size(), 1, 2000);
    plc.send(badReply, plc.lastSender);
    QTRY_COMPARE_WITH_TIMEOUT(datagrams.size(), 2, 2000);
    QCOMPARE(datagrams.at(0).first().toString(), QStringLiteral("fail"));
    QCOMPARE(datagrams.at(1).first().toString(), QStringLiteral("fail"));
    // Two "fail"s and no connect mean the foreign reply was dropped, not merely rejected.
    QCOMPARE(connected.size(), 0);

    plc.send(goodReply, plc.lastSender);
    QVERIFY(connected.wait(2000));
    datagrams.clear();
    // After the handshake, enciphered datagrams from the foreign address are dropped as well.
    foreign.send(enciphered(Material, QStringLiteral("from elsewhere")), plc.lastSender);
    plc.send(enciphered(Material, QStringLiteral("from the plc")), plc.lastSender);
    QTRY_COMPARE_WITH_TIMEOUT(datagrams.size(), 1, 2000);
    plc.send(enciphered(Material, QStringLiteral("marker")), plc.lastSender);
    QTRY_COMPARE_WITH_TIMEOUT(datagrams.size(), 2, 2000);
    // Only the PLC's two datagrams arrive, in order.
    QCOMPARE(datagrams.at(0).first().toString(), QStringLiteral("from the plc"));
    QCOMPARE(datagrams.at(1).first().toString(), QStringLiteral("marker"));
}

namespace {
QStringList capturedLog;
// QtMessageHandler is a plain function pointer, so captured lines go to this namespace-scope list,
// each prefixed with its category.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedLog << QString::fromLatin1(context.category) + QLatin1String(": ") + message;
}
} // namespace

// Normal logging names peers and outcomes, never key material or deciphered text.
void tst_TavrixConf::noSecretsInLog()
{
    FakePlc plc(PlcAddress);
    TavrixConf link;
    QSignalSpy datagrams(&link, &TavrixConf::udpDatagram);
    const QString secret = QStringLiteral("secret-token-4711");

    capturedLog.clear();
    // Debug output of the tavrixconf category is switched on so debug lines are checked too.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrixconf.debug=true"));
    // Every message is captured from here until the previous handler returns; the asserts on the
    // log come after restoring it.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    link.connectToPLC(PlcAddress);
    QVERIFY(plc.receive().isValid());
    plc.send(handshakeReply(Material, enciphered(Material, QString::fromLatin1(Service))),
        plc.lastSender);
    QVERIFY(datagrams.wait(2000));
    plc.send(enciphered(Material, secret), plc.lastSender);
    QVERIFY(datagrams.wait(2000));
    link.sendDatagram(PlcAddress, secret);
    QVERIFY(plc.receive().isValid());
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(datagrams.last().first().toString(), secret);
    QVERIFY(!capturedLog.isEmpty());
    // The session key as built from Material; no line may contain it, the vector in decimal, the
    // secret, or the secret's bytes in space-separated hex.
    const QByteArray key = TavrixConfPrivate::sessionKey(
        Material.fields[0], Material.fields[1], Material.fields[2], Material.fields[3]);
    for (const QString &line : qAsConst(capturedLog)) {
        QVERIFY2(!line.contains(secret), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(key)), qPrintable(line));
        QVERIFY2(!line.contains(QString::number(Material.vector)), qPrintable(line));
        QVERIFY2(
            !line.contains(QString::fromLatin1(secret.toLatin1().toHex(' '))), qPrintable(line));
    }
}

void tst_TavrixConf::simulator_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("form");
    // Without arguments the simulator's log reports signed key fields.
    QTest::newRow("key fields signed") << QStringList() << "signed";
    QTest::newRow("key fields unsigned") << QStringList {"--handshake-unsigned"} << "unsigned";
}

// Handshake with the simulator's configuration service, whose key fields
// come in either decimal form, and a command it deciphers and understands.
void tst_TavrixConf::simulator()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, form);
    // Skipped, not failed, when no simulator program is available.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    // On a failed start the simulator's log is printed.
    QVERIFY2(sim.start(arguments), qPrintable(sim.logText()));

    TavrixConf link;
    QSignalSpy datagrams(&link, &TavrixConf::udpDatagram);
    QSignalSpy connected(&link, &TavrixConf::udpConnected);
    link.connectToPLC(sim.address());
    QVERIFY(connected.wait(3000));
    QCOMPARE(datagrams.size(), 1);
    QCOMPARE(datagrams.first().first().toString(), QStringLiteral("ok"));
    // The simulator logs which form of key fields it sent, confirming the row exercised that form.
    QVERIFY(sim.waitForLog(QStringLiteral("(key fields %1)").arg(form)));

    // Log lines are searched from index mark on, ignoring those from the handshake.
    const int mark = sim.logSize();
    link.sendDatagram(sim.address(), QStringLiteral("stop plc_serialmonitor;"));
    link.sendDatagram(sim.address(), QStringLiteral("start can2udp;"));
    // The simulator handles datagrams in order: the line of a third command
    // is the marker after which no line about the first two can follow.
    link.sendDatagram(sim.address(), QStringLiteral("start plc_serialmonitor;"));
    // Waiting for the third command's line bounds the search, since the simulator handles
    // datagrams in order.
    QVERIFY(
        sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\" from"), 5000, mark));
    const int stopped
        = sim.findLog(QStringLiteral("config: \"stop plc_serialmonitor;\" from"), mark);
    const int started = sim.findLog(QStringLiteral("config: \"start can2udp;\" from"), mark);
    // The stop line must exist and come before the start line, matching the send order.
    QVERIFY2(stopped >= 0 && started > stopped, qPrintable(sim.logText()));
    QCOMPARE(sim.findLog(QStringLiteral("unknown command"), mark), -1);
    // Neither command failed to decipher or went unrecognised.
    QCOMPARE(sim.findLog(QStringLiteral("undecipherable"), mark), -1);
    QCOMPARE(link.error(), TavrixConf::NoError);
}

// QTEST_GUILESS_MAIN runs with a QCoreApplication, since no widgets are involved.
QTEST_GUILESS_MAIN(tst_TavrixConf)
#include "tst_tavrixconf.moc"
