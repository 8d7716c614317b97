#ifndef QBUSTRACEFORMAT_H
#define QBUSTRACEFORMAT_H

#include "trace/qbustraceline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckedSaveFile;
class QIODevice;

// The file formats a bus trace is saved in and read from: the text log of candump -l, the
// ASCII log of Vector tools (.asc) and the trace of PEAK tools in its version 2.1 (.trc).
namespace QBusTraceFormat {

enum Format { CandumpLog, VectorAsc, PeakTrc };
constexpr int FormatCount = PeakTrc + 1;

// "candump", "asc", "trc": the names a command line takes.
QByteArray name(Format format);
// The format of a name; false for none.
bool fromName(const QByteArray &name, Format *format);
// "log", "asc", "trc".
QString suffix(Format format);
// "candump log (*.log)" and the like, translated, for a file dialog.
QString filter(Format format);
// The format a file name's suffix says; false for none of the three.
bool fromFileName(const QString &fileName, Format *format);
// The format the first lines of a file show; false when they show none.
bool detect(const QByteArray &head, Format *format);

} // namespace QBusTraceFormat

// Writes trace lines in one format to a device, one after another: for a save of what a view
// shows and for a recording of hours alike. Lines are gathered into a chunk of at most
// ChunkBytes and written when it is full or on flush(), so the memory it takes stays flat.
// The ASC and TRC headers carry the start time, which is the first line's: they are written
// with it (or, for a trace without lines, with the time finish() is called).
//
// Times are written to the microsecond in every format, and the interface (candump) or the
// channel (ASC, TRC: the bus number plus one) of each line comes from its bus. Remote frames
// and error frames are written where the format has them; the TRC error frame carries no
// error class.
class QBusTraceWriter
{
public:
    static constexpr int ChunkBytes = 64 * 1024;

    QBusTraceWriter(QBusTraceFormat::Format format, QIODevice *device);
    ~QBusTraceWriter();

    QBusTraceFormat::Format format() const { return m_format; }
    // candump only: the interface name written on every line instead of "can<bus>".
    void setInterfaceName(const QByteArray &name) { m_iface = name; }

    // False when a write failed before (the device's errorString() says why).
    bool append(const QBusTraceLine &line);
    // Writes what is gathered.
    bool flush();
    // Writes the trailer and what is gathered; nothing is written after it.
    bool finish();

    qint64 lineCount() const { return m_count; }
    // Bytes gathered and not yet written (at most ChunkBytes plus one line).
    int pendingBytes() const { return m_chunk.size(); }
    bool hasFailed() const { return m_failed; }

private:
    void writeHeader(qint64 startUs);
    void appendLine(const QBusTraceLine &line);

    QBusTraceFormat::Format m_format;
    QIODevice *m_device;
    QByteArray m_iface;
    QByteArray m_chunk;
    qint64 m_startUs = 0;
    qint64 m_count = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
};

// Reads trace lines of one format from a device, line by line: lines longer than
// MaxLineLength and lines that are no frame (comments, events, CAN FD, statistics) are skipped
// and counted, so a file of any size costs the memory of one line. ASC files in base dec and
// with relative timestamps are read; TRC files of version 2.x with their $COLUMNS.
class QBusTraceReader
{
public:
    static constexpr int MaxLineLength = 4096;

    QBusTraceReader(QBusTraceFormat::Format format, QIODevice *device);
    ~QBusTraceReader();

    QBusTraceFormat::Format format() const { return m_format; }
    // The next frame; false at the end of the device or on an error (errorString()).
    bool readNext(QBusTraceLine *line);
    // One text line of the file (without its line end), in order: true with *line set when it
    // is a frame. The file's header lines set the reader's state (base, start time, columns).
    bool parseLine(const char *begin, const char *end, QBusTraceLine *line);

    // Text lines skipped so far (neither a frame nor a header line, or too long).
    qint64 skippedLines() const { return m_skipped; }
    qint64 lineNumber() const { return m_lineNumber; }
    // Why reading stopped early: a TRC version not supported, or the device's error; empty
    // otherwise.
    QString errorString() const { return m_error; }

private:
    bool parseAsc(const char *begin, const char *end, QBusTraceLine *line);
    bool parseTrc(const char *begin, const char *end, QBusTraceLine *line);
    void parseTrcHeader(const char *begin, const char *end);

    QBusTraceFormat::Format m_format;
    QIODevice *m_device;
    QByteArray m_buffer;
    int m_pos = 0; // start of the next line in m_buffer
    bool m_atEnd = false;
    qint64 m_skipped = 0;
    qint64 m_lineNumber = 0;
    QString m_error;
    bool m_overlong = false;
    // ASC state
    int m_base = 16;
    bool m_relative = false;
    qint64 m_startUs = 0;
    qint64 m_lastUs = 0;
    // TRC state: the column letters in order
    QByteArray m_columns = QByteArrayLiteral("NOTBIdRLD");
    bool m_versionSeen = false;
};

// A trace file being written: the checked file and a QBusTraceWriter on it. For a save and
// for a recording; the file takes its place (over an older one) only when close() succeeds.
class QBusTraceFile
{
public:
    QBusTraceFile();
    ~QBusTraceFile(); // cancels a file not closed

    // Opens fileName for writing in format; false with errorString() when it cannot be.
    bool open(const QString &fileName, QBusTraceFormat::Format format);
    bool isOpen() const { return bool(m_writer); }
    QString fileName() const { return m_fileName; }
    QBusTraceWriter *writer() const { return m_writer.get(); }

    // False once a write failed; the file is then cancelled at close().
    bool append(const QBusTraceLine &line);
    // Writes what the writer gathered.
    bool flush();
    // Writes the trailer and puts the file in place; false with errorString() when it fails
    // (the target is then left as it was).
    bool close();
    // Drops the file.
    void cancel();

    // "Cannot save "<file>": <reason>.", for the user.
    QString errorString() const { return m_error; }

private:
    bool fail();

    std::unique_ptr<QCheckedSaveFile> m_file;
    std::unique_ptr<QBusTraceWriter> m_writer;
    QString m_fileName;
    QString m_error;
};

#endif // QBUSTRACEFORMAT_H
