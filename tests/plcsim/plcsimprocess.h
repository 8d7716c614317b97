// Starts the PLC simulator (tools/plcsim) for a test, waits for its ready
// line, sends it standard-input commands, watches its log and stops it.
// Header-only; needs PLCSIM_PATH (set for every test by tests/CMakeLists.txt).
//
//     PlcSimProcess sim;
//     QVERIFY2(sim.start({ "--bus", busFile }), qPrintable(sim.logText()));
//     sim.command("silence 5");
//     QVERIFY(sim.waitForLog("node 5 silenced"));
//     sim.stop();                    // also done by the destructor
//
// The log arrives through a pipe, independently of the simulator's sockets:
// a datagram or an answer seen by the test says nothing about whether the log
// line written just before it has been read. Look for lines with the waiting
// calls (waitForLog, waitForLogLine); findLog only looks at what has been read
// so far, which is right after a wait for a later line or after sync().
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QTimer>

class PlcSimProcess
{
public:
    // Bound of the waits below: generous, since a loaded machine may delay the
    // simulator or this process by seconds; a wait that succeeds ends early.
    static constexpr int DefaultTimeoutMs = 15000;

    PlcSimProcess()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(
            &m_process, &QProcess::readyReadStandardError, &m_process, [this] { readLog(); });
    }
    PlcSimProcess(const PlcSimProcess &) = delete;
    PlcSimProcess &operator=(const PlcSimProcess &) = delete;
    ~PlcSimProcess()
    {
        if (QTest::currentTestFailed() && !m_lines.isEmpty())
            qInfo("plcsim log:\n%s", qPrintable(logText()));
        stop();
    }

    static QString program()
    {
#ifdef PLCSIM_PATH
        return QStringLiteral(PLCSIM_PATH);
#else
        return QString();
#endif
    }

    // Starts plcsim with `arguments` and waits for "plcsim ready ...".
    // False when it did not get ready in time (see logText()).
    bool start(const QStringList &arguments = {}, int timeoutMs = 20000)
    {
        stop();
        m_lines.clear();
        m_partial.clear();
        m_readyLine.clear();
        m_process.setProgram(program());
        // A test that crashes never runs the destructor: the simulator then
        // ends on its own once this process is gone.
        m_process.setArguments(QStringList {QStringLiteral("--parent-pid"),
                                   QString::number(QCoreApplication::applicationPid())}
            + arguments);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        const bool ready = waitFor([this] { return !m_readyLine.isEmpty(); }, timeoutMs);
        if (ready) {
            const QRegularExpressionMatch m
                = QRegularExpression(QStringLiteral("udp=([0-9.]+):(\\d+) tcp=([0-9.]+):(\\d+)"))
                      .match(m_readyLine);
            m_address = QHostAddress(m.captured(1));
            m_configPort = quint16(m.captured(2).toUInt());
            m_tcpPort = quint16(m.captured(4).toUInt());
        }
        return ready;
    }

    // SIGTERM, then kill when it has not ended within `timeoutMs`.
    void stop(int timeoutMs = 10000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(timeoutMs);
        }
        readLog();
    }

    bool isRunning() const
    {
        return m_process.state() == QProcess::Running;
    }

    // One standard-input command ("silence 5", "drop", ...; see plcsim --help).
    void command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
    }

    // Waits until a log line at or after line number `from` contains `text`.
    bool waitForLog(const QString &text, int timeoutMs = DefaultTimeoutMs, int from = 0)
    {
        return waitForLogLine(text, from, timeoutMs) >= 0;
    }
    bool waitForLog(
        const QRegularExpression &pattern, int timeoutMs = DefaultTimeoutMs, int from = 0)
    {
        return waitForLogLine(pattern, from, timeoutMs) >= 0;
    }
    // findLog() that waits: the index of the first log line at or after `from`
    // that contains `text`, or -1 when none came within `timeoutMs`.
    int waitForLogLine(const QString &text, int from = 0, int timeoutMs = DefaultTimeoutMs)
    {
        int found = -1;
        waitFor([&] { return (found = findLog(text, from)) >= 0; }, timeoutMs);
        return found;
    }
    int waitForLogLine(
        const QRegularExpression &pattern, int from = 0, int timeoutMs = DefaultTimeoutMs)
    {
        int found = -1;
        waitFor([&] { return (found = findLog(pattern, from)) >= 0; }, timeoutMs);
        return found;
    }

    // Sends a harmless command ("status") and waits for its answer in the log.
    // Afterwards every earlier standard-input command has been carried out and
    // every line logged before the answer has been read: a line that is still
    // missing is not coming from anything done before. False on time-out.
    bool sync(int timeoutMs = DefaultTimeoutMs)
    {
        const int from = logSize();
        command(QStringLiteral("status"));
        return waitForLog(QStringLiteral("status: bridge "), timeoutMs, from);
    }
    // Index of the first log line at or after `from` that contains `text`, or -1.
    int findLog(const QString &text, int from = 0) const
    {
        for (int i = qMax(0, from); i < m_lines.size(); ++i) {
            if (m_lines.at(i).contains(text))
                return i;
        }
        return -1;
    }
    int findLog(const QRegularExpression &pattern, int from = 0) const
    {
        for (int i = qMax(0, from); i < m_lines.size(); ++i) {
            if (pattern.match(m_lines.at(i)).hasMatch())
                return i;
        }
        return -1;
    }

    // Log lines so far (standard error, one event each); logSize() marks a point
    // to search from.
    QStringList log() const
    {
        return m_lines;
    }
    int logSize() const
    {
        return m_lines.size();
    }
    QString logText() const
    {
        return m_lines.join(QLatin1Char('\n'));
    }
    QString readyLine() const
    {
        return m_readyLine;
    }

    // From the ready line.
    QHostAddress address() const
    {
        return m_address;
    }
    quint16 configPort() const
    {
        return m_configPort;
    }
    quint16 tcpPort() const
    {
        return m_tcpPort;
    }

    QProcess &process()
    {
        return m_process;
    }

    // Runs the event loop until `done()` holds or `timeoutMs` passed.
    template<typename Predicate> bool waitFor(Predicate done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0)
                return false;
            if (m_process.state() == QProcess::NotRunning) {
                readLog();
                return done();
            }
            // Events are processed directly: a QEventLoop returns at once once the application
            // has been asked to quit, and the log would no longer be read.
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(int(qMin<qint64>(left, 50)));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

private:
    void readLog()
    {
        m_partial += m_process.readAllStandardError();
        int newline;
        while ((newline = m_partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(m_partial.left(newline));
            m_partial.remove(0, newline + 1);
            m_lines.append(line);
            if (m_readyLine.isEmpty() && line.startsWith(QLatin1String("plcsim ready ")))
                m_readyLine = line;
        }
    }

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    QString m_readyLine;
    QHostAddress m_address;
    quint16 m_configPort = 0;
    quint16 m_tcpPort = 0;
};
