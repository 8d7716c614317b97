#include "plclink/qcandumpstreamworker.h"
#include "plclink/qsendcommand.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QByteArray line(int id, const char *bytes)
{
    const QByteArray payload = QByteArray::fromHex(bytes);
    return "  can0  " + QByteArray::number(id, 16).toUpper() + "   ["
        + QByteArray::number(payload.size()) + "]  " + payload.toHex(' ').toUpper() + '\n';
}

// A session owner as the engine is one: the TCP link stand-in, the stream worker as its child.
struct Session
{
    QObject owner;
    QBuffer link;
    QCandumpStreamWorker *worker;
    Session()
        : worker(new QCandumpStreamWorker(&link, nullptr, &owner))
    {
        link.open(QIODevice::ReadWrite);
    }
    std::unique_ptr<QSendCommand> exchange()
    {
        return std::make_unique<QSendCommand>(&link, nullptr, &owner);
    }
};

} // namespace

class tst_QSendCommand : public QObject
{
    Q_OBJECT

private slots:
    void sendWritesTheRequestLine();
    void collectsOnlyAnswersToOwnRequests();
    void answerLookup();
    void waitReturnsAtOnce();
    void waitEndsOnAnswerTimeoutOrRestart();
    void waitNeedsOneAnswerPerRequest();
    void nestedWaits();
    void deletedWhileWaiting();
};

void tst_QSendCommand::sendWritesTheRequestLine()
{
    Session s;
    auto cmd = s.exchange();
    QVERIFY(cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2)));
    QCOMPARE(s.link.data(), QByteArray("cansend can0 605#4018100200000000"));
    QCOMPARE(cmd->requests().size(), 1);
    QCOMPARE(cmd->requests().at(0).id, 0x605);

    s.link.buffer().clear();
    s.link.seek(0);
    QVERIFY(!cmd->send(0, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2)));
    QVERIFY(!cmd->send(128, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2)));
    QVERIFY(!cmd->send(5, 0, QByteArray(7, '\0')));
    QCOMPARE(s.link.data(), QByteArray());
    QCOMPARE(cmd->requests().size(), 1);
}

void tst_QSendCommand::collectsOnlyAnswersToOwnRequests()
{
    Session s;
    auto cmd = s.exchange();
    auto other = s.exchange();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    other->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 4, 0, 2));

    // Bus order: both requests echoed, then the answers in reverse.
    s.worker->processDatagram(line(0x605, "4018100200000000") + line(0x605, "4018100400000000")
        + line(0x585, "4318100478563412") + line(0x585, "43181002d8b8fd05"));
    QCOMPARE(cmd->answers().size(), 1);
    QCOMPARE(cmd->answer(5, 0x1018, 2).data, QByteArray::fromHex("d8b8fd05"));
    QCOMPARE(other->answers().size(), 1);
    QCOMPARE(other->answer(5, 0x1018, 4).data, QByteArray::fromHex("78563412"));

    // An abort is an answer like any other.
    cmd->clear();
    QVERIFY(cmd->answers().isEmpty() && cmd->requests().isEmpty());
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x2040, 1, 0, 2));
    s.worker->processDatagram(line(0x605, "4040200100000000") + line(0x585, "8040200100000206"));
    QVERIFY(cmd->answer(5, 0x2040, 1).isAbort());
}

void tst_QSendCommand::answerLookup()
{
    Session s;
    auto cmd = s.exchange();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 4, 0, 2));
    cmd->send(5, 0, QCANPacket::requestFrame(0x60, 0, 0, 0, 2));
    s.worker->processDatagram(line(0x605, "4018100200000000") + line(0x605, "4018100400000000")
        + line(0x605, "6000000000000000") + line(0x585, "43181002d8b8fd05")
        + line(0x585, "4318100478563412") + line(0x585, "0041493820343000"));
    QCOMPARE(cmd->answer(5, 0x1018, 4).data, QByteArray::fromHex("78563412"));
    QCOMPARE(cmd->answer(5, -1, 4).data, QByteArray::fromHex("78563412"));
    QCOMPARE(cmd->answer(5, -1, -1).subindex, 2); // the first stored
    QCOMPARE(cmd->answer(5, 0x1018, 3), QCANPacket());
    QCOMPARE(cmd->answer(6, -1, -1), QCANPacket());
    // Segment answers carry data where index and subindex would be; (0, 0) finds them.
    const QCANPacket segment = cmd->answer(5, 0, 0);
    QCOMPARE(segment.command, 0x00);
    QCOMPARE(segment.toByteArray(), QByteArray::fromHex("0041493820343000"));
}

void tst_QSendCommand::waitReturnsAtOnce()
{
    Session s;
    auto cmd = s.exchange();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    s.worker->processDatagram(line(0x605, "4018100200000000") + line(0x585, "43181002d8b8fd05"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(cmd->wait(60000));
    QVERIFY(clock.elapsed() < 30000);

    // Link gone: false without waiting.
    cmd->clear();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    s.link.close();
    clock.restart();
    QVERIFY(!cmd->wait(60000));
    QVERIFY(clock.elapsed() < 30000);

    // No bus worker (or all deleted): nothing can ever answer.
    s.link.open(QIODevice::ReadWrite);
    delete s.worker;
    auto orphan = s.exchange();
    orphan->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    QVERIFY(!cmd->wait(60000));
    QVERIFY(!orphan->wait(60000));
    QVERIFY(clock.elapsed() < 30000);
}

void tst_QSendCommand::waitEndsOnAnswerTimeoutOrRestart()
{
    Session s;
    auto cmd = s.exchange();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));

    // The answer arrives through the event loop while waiting.
    QTimer::singleShot(20, s.worker, [&] {
        s.worker->processDatagram(
            line(0x605, "4018100200000000") + line(0x585, "43181002d8b8fd05"));
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(cmd->wait(60000));
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(cmd->state(), QSendCommand::Idle);

    // Nothing arrives: false after the time-out.
    cmd->clear();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 4, 0, 2));
    clock.restart();
    QVERIFY(!cmd->wait(100));
    QVERIFY(clock.elapsed() >= 100);
    QCOMPARE(cmd->state(), QSendCommand::Idle);

    // A restart of the stream worker ends the wait.
    QTimer::singleShot(20, s.worker, [&] { s.worker->start(); });
    clock.restart();
    QVERIFY(!cmd->wait(60000));
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(cmd->state(), QSendCommand::Restarted);

    // ...and a new wait starts from that state.
    QTimer::singleShot(20, s.worker, [&] {
        s.worker->processDatagram(
            line(0x605, "4018100400000000") + line(0x585, "4318100478563412"));
    });
    QVERIFY(cmd->wait(60000));
    QCOMPARE(cmd->state(), QSendCommand::Idle);
}

void tst_QSendCommand::waitNeedsOneAnswerPerRequest()
{
    Session s;
    auto cmd = s.exchange();
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    cmd->send(6, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    // The answer comes with the wait's first turn of the event loop, long before its end
    // even on a loaded machine.
    QTimer::singleShot(0, s.worker, [&] {
        s.worker->processDatagram(
            line(0x605, "4018100200000000") + line(0x585, "43181002d8b8fd05"));
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(cmd->wait(1000)); // one answer in: true, but only after waiting for the other
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(cmd->answers().size(), 1);
}

void tst_QSendCommand::nestedWaits()
{
    // A wait runs other work of the thread, which may wait itself; the outer exchange still gets
    // the answer that arrives during the inner wait.
    Session s;
    auto outer = s.exchange();
    outer->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    bool innerResult = false;
    QTimer::singleShot(10, s.worker, [&] {
        auto inner = s.exchange();
        inner->send(6, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
        QTimer::singleShot(10, s.worker, [&] {
            s.worker->processDatagram(
                line(0x605, "4018100200000000") + line(0x585, "43181002d8b8fd05"));
        });
        QTimer::singleShot(30, s.worker, [&] {
            s.worker->processDatagram(
                line(0x606, "4018100200000000") + line(0x586, "4318100201000000"));
        });
        innerResult = inner->wait(60000);
        QCOMPARE(inner->answers().size(), 1);
        QCOMPARE(inner->answer(6, 0x1018, 2).data, QByteArray::fromHex("01000000"));
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(outer->wait(60000));
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(innerResult);
    QCOMPARE(outer->answers().size(), 1);
    QCOMPARE(outer->answer(5, 0x1018, 2).data, QByteArray::fromHex("d8b8fd05"));
}

void tst_QSendCommand::deletedWhileWaiting()
{
    // Work run by the wait deletes the exchange itself (an engine shutting down): the wait ends
    // without touching it again.
    Session s;
    QSendCommand *cmd = s.exchange().release();
    QPointer<QSendCommand> guard(cmd);
    cmd->send(5, 0, QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2));
    QTimer::singleShot(10, s.worker, [cmd] { delete cmd; });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!cmd->wait(60000));
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(!guard);
}

QTEST_GUILESS_MAIN(tst_QSendCommand)
#include "tst_qsendcommand.moc"
