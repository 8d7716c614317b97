#ifndef QBUSTRACEMODEL_H
#define QBUSTRACEMODEL_H

#include "trace/qbustraceline.h"

#include <QAbstractTableModel>
#include <QBitArray>
#include <QByteArray>
#include <QString>
#include <QVector>

#include <deque>
#include <vector>

class QBusTraceReader;
class QBusTraceWriter;
class QIODevice;
class QTimer;

// A ring of trace lines with a fixed bound: once full, each new line replaces the oldest, so the
// memory it takes stays flat. Lines are numbered in arrival order (serials) across the ring.
class QBusTraceBuffer
{
public:
    static constexpr int DefaultCapacity = 100000;

    explicit QBusTraceBuffer(int capacity = DefaultCapacity);

    int capacity() const { return m_capacity; }
    int size() const { return int(m_lines.size()); }
    // Serial of the oldest line kept, and one past the newest.
    quint64 firstSerial() const { return m_end - quint64(m_lines.size()); }
    quint64 endSerial() const { return m_end; }
    // Lines pushed out by newer ones.
    quint64 droppedCount() const { return firstSerial(); }

    void append(const QBusTraceLine &line);
    // i: 0 is the oldest line kept.
    const QBusTraceLine &at(int i) const;
    // A line by serial (firstSerial() <= serial < endSerial()).
    const QBusTraceLine &bySerial(quint64 serial) const { return at(int(serial - firstSerial())); }
    bool contains(quint64 serial) const { return serial >= firstSerial() && serial < m_end; }
    void clear();
    // Bytes held for lines (grows up to capacity lines, never beyond).
    size_t storageBytes() const { return m_lines.capacity() * sizeof(QBusTraceLine); }

private:
    std::vector<QBusTraceLine> m_lines;
    int m_capacity;
    size_t m_head = 0; // index of the oldest line once the ring is full
    quint64 m_end = 0;
};

// The bus trace as a table (time, direction, identifier, data, decoded) over a QBusTraceBuffer,
// with filters by node and kind. Lines handed to append() are gathered and shown in batches
// (every flushInterval() ms), so a busy bus costs one model change per batch; while paused,
// lines are not recorded at all. Decoding happens only for the rows a view asks for.
class QBusTraceModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, IdColumn, DataColumn, DecodedColumn, ColumnCount };
    // The line's kind (QBusTraceLine::Kind) and node (-1 for none) for any column.
    enum Role { KindRole = Qt::UserRole + 1, NodeRole };

    explicit QBusTraceModel(
        QObject *parent = nullptr, int capacity = QBusTraceBuffer::DefaultCapacity);
    ~QBusTraceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QBusTraceBuffer &buffer() const { return m_buffer; }
    // The line shown in a row.
    const QBusTraceLine &line(int row) const;

    // Only lines of this node (-1: every line; lines that name no node are then hidden).
    void setNodeFilter(int node);
    int nodeFilter() const { return m_node; }
    // Whether lines of a kind are shown (all are, at first).
    void setKindShown(QBusTraceLine::Kind kind, bool shown);
    bool isKindShown(QBusTraceLine::Kind kind) const;
    bool accepts(const QBusTraceLine &line) const;
    // Nodes seen in the trace so far, ascending.
    QList<int> nodesSeen() const;

    // While paused, appended lines are counted and dropped.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    quint64 skippedCount() const { return m_skipped; }

    void setFlushInterval(int ms);
    int flushInterval() const;

    // The first row at or after from (before, backwards) whose identifier, data or decoded text
    // contains text (case-insensitive), wrapping around; -1 when none.
    int findRow(const QString &text, int from, bool backwards = false) const;

    // Writes the received lines among the rows shown, in candump -l layout, one per line, on
    // interface iface; the requests the session sent are left out (each is on the bus, and so
    // in the trace, as it was heard). Returns the number of lines written, -1 on a write error.
    qint64 writeCandumpLog(QIODevice *device, const QByteArray &iface) const;
    // Appends the lines among the rows shown (only the received ones when receivedOnly) to
    // writer and flushes it; the number of lines, -1 on a write error.
    qint64 write(QBusTraceWriter *writer, bool receivedOnly = true) const;
    // Replaces the trace with the frames reader yields, as a file is opened: the newest
    // capacity() of them are kept, as on a live bus, and the filters apply. Returns the number
    // of frames read.
    qint64 readFrom(QBusTraceReader *reader);

    // Text of a time (local time of day with microseconds) and of a line's identifier and data.
    static QString timeText(qint64 timeUs);
    static QString idText(const QBusTraceLine &line);
    static QString dataText(const QBusTraceLine &line);

public Q_SLOTS:
    void append(const QVector<QBusTraceLine> &lines);
    void append(const QBusTraceLine &line);
    // Shows the gathered lines now.
    void flush();
    void clear();

Q_SIGNALS:
    // Rows were added (after a flush).
    void linesAdded();
    void nodesSeenChanged();

private:
    void rebuildRows();

    QBusTraceBuffer m_buffer;
    QVector<QBusTraceLine> m_pending;
    // Serials of the lines shown, oldest first.
    std::deque<quint64> m_rows;
    QTimer *m_flushTimer;
    QBitArray m_kinds;
    QBitArray m_seen;
    int m_node = -1;
    bool m_paused = false;
    quint64 m_skipped = 0;
};

#endif // QBUSTRACEMODEL_H
