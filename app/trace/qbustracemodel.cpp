/*
 * Keeps the bus trace in a fixed-size ring of lines numbered by serial, and shows a filtered list
 * of those serials as a five-column table. Incoming lines wait in a pending batch until the
 * single-shot timer fires or a ring's worth has gathered; then flush() first removes the rows the
 * batch will push out of the ring, appends to the ring and inserts the accepted serials as new
 * rows. Changing a filter rebuilds the row list from the ring under a model reset, and readFrom()
 * and clear() replace everything the same way. Rows hold serials, not copies, so each cell reads
 * its line from the ring and decodes it only when asked.
 */
#include "trace/qbustracemodel.h"
#include "trace/qbustraceformat.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimer>

#include <algorithm>

// A capacity below 1 is raised to 1, so the modulo in append() never divides by zero.
QBusTraceBuffer::QBusTraceBuffer(int capacity)
    : m_capacity(qMax(1, capacity))
{ }

// Until the ring is full, lines are pushed in order with m_head at 0; after that each line
// overwrites the oldest slot and m_head moves one on, so m_head always marks the oldest line.
// m_end counts every line ever appended, so a line's serial is m_end before its append.
void QBusTraceBuffer::append(const QBusTraceLine &line)
{
    // Example of the reserve steps: with capacity 100000, 1024 lines held reserves 2048; at 65536
    // lines it reserves exactly 100000, so the vector never holds more than the bound.
    if (int(m_lines.size()) < m_capacity) {
        // Grow in steps, but never past the bound.
        if (m_lines.size() == m_lines.capacity())
            m_lines.reserve(
                size_t(qMin<qint64>(m_capacity, qMax<qint64>(1024, qint64(m_lines.size()) * 2))));
        m_lines.push_back(line);
    } else {
        m_lines[m_head] = line;
        m_head = (m_head + 1) % m_lines.size();
    }
    ++m_end;
}

// Maps age to slot by adding m_head and wrapping once. Example: capacity 4 after 6 lines, m_head
// is 2, so at(0) is slot 2 (serial 2) and at(3) is slot 5 - 4 = 1 (serial 5).
const QBusTraceLine &QBusTraceBuffer::at(int i) const
{
    Q_ASSERT(i >= 0 && i < int(m_lines.size()));
    size_t slot = m_head + size_t(i);
    if (slot >= m_lines.size())
        slot -= m_lines.size();
    return m_lines[slot];
}

void QBusTraceBuffer::clear()
{
    // With the vector empty and m_end kept, firstSerial() equals endSerial(), so the ring reads as
    // one whose lines were all dropped and droppedCount() keeps counting them.
    m_lines.clear();
    m_head = 0;
    // Serials go on, so that a view's stale serials never name a new line.
}

// Every kind starts shown with no node filter, and nodes 0 to 127 can be marked as seen; the timer
// fires once, 200 ms after it is started.
QBusTraceModel::QBusTraceModel(QObject *parent, int capacity)
    : QAbstractTableModel(parent)
    , m_buffer(capacity)
    , m_flushTimer(new QTimer(this))
    , m_kinds(QBusTraceLine::KindCount, true)
    , m_seen(128)
{
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(200);
    connect(m_flushTimer, &QTimer::timeout, this, &QBusTraceModel::flush);
}

QBusTraceModel::~QBusTraceModel() = default;

int QBusTraceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QBusTraceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const QBusTraceLine &QBusTraceModel::line(int row) const
{
    return m_buffer.bySerial(m_rows[size_t(row)]);
}

// Whole milliseconds go through QDateTime in local time and the three sub-millisecond digits are
// appended. Example: 1700000000000123 µs ends in "20.000123".
QString QBusTraceModel::timeText(qint64 timeUs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
    return t.toString(QStringLiteral("HH:mm:ss.zzz"))
        + QStringLiteral("%1").arg(int(timeUs % 1000), 3, 10, QLatin1Char('0'));
}

// Pads to 3 hex digits for standard and 8 for extended identifiers, upper case: 0x81 becomes
// "081", extended 0x18FF00 becomes "0018FF00".
QString QBusTraceModel::idText(const QBusTraceLine &line)
{
    if (line.error)
        return tr("error");
    return QStringLiteral("%1").arg(line.id, line.extended ? 8 : 3, 16, QLatin1Char('0')).toUpper();
}

// Each byte becomes two upper-case hex digits with spaces between bytes, e.g. "4B 00 21 01"; a
// remote frame shows its dlc instead, since it carries no data.
QString QBusTraceModel::dataText(const QBusTraceLine &line)
{
    if (line.remote)
        return tr("remote, %1 bytes").arg(line.dlc);
    QString text;
    text.reserve(line.dlc * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < line.dlc; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[line.data[i] >> 4]);
        text += QLatin1Char(digits[line.data[i] & 15]);
    }
    return text;
}

// Cell text is built per request from the line the row's serial names; the decoded column runs the
// decoder on each call, nothing is cached.
QVariant QBusTraceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const QBusTraceLine &l = line(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return timeText(l.timeUs);
        case DirectionColumn:
            return l.direction == QBusTraceLine::Sent ? tr("sent") : tr("received");
        case IdColumn:
            return idText(l);
        case DataColumn:
            return dataText(l);
        case DecodedColumn:
            return QBusTraceDecoded::decode(l).text;
        default:
            return QVariant();
        }
    // These roles answer the same for every column of a row.
    case KindRole:
        return int(l.kind());
    case NodeRole:
        return l.node();
    default:
        return QVariant();
    }
}

QVariant QBusTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case DirectionColumn:
        return tr("Direction");
    case IdColumn:
        return tr("ID");
    case DataColumn:
        return tr("Data");
    case DecodedColumn:
        return tr("Decoded");
    default:
        return QVariant();
    }
}

// A node filter of -1 passes every line; any other value also hides lines whose node() is -1.
bool QBusTraceModel::accepts(const QBusTraceLine &line) const
{
    if (!m_kinds.testBit(line.kind()))
        return false;
    return m_node < 0 || line.node() == m_node;
}

void QBusTraceModel::setNodeFilter(int node)
{
    // Any negative node means no filter, and setting the same value again does not rebuild.
    node = node < 0 ? -1 : node;
    if (node == m_node)
        return;
    m_node = node;
    rebuildRows();
}

void QBusTraceModel::setKindShown(QBusTraceLine::Kind kind, bool shown)
{
    // Kinds outside the enum and unchanged settings are ignored, so the view is reset only on a
    // real change.
    if (int(kind) >= QBusTraceLine::KindCount || m_kinds.testBit(kind) == shown)
        return;
    m_kinds.setBit(kind, shown);
    rebuildRows();
}

bool QBusTraceModel::isKindShown(QBusTraceLine::Kind kind) const
{
    return int(kind) < QBusTraceLine::KindCount && m_kinds.testBit(kind);
}

QList<int> QBusTraceModel::nodesSeen() const
{
    QList<int> nodes;
    // Scans bit by bit upward, so the list is ascending and holds only nodes 0 to 127.
    for (int n = 0; n < m_seen.size(); ++n)
        if (m_seen.testBit(n))
            nodes.append(n);
    return nodes;
}

void QBusTraceModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // Pausing shows the lines gathered before it at once; resuming needs nothing, since lines
    // arriving while paused were never kept.
    if (paused)
        flush();
}

void QBusTraceModel::setFlushInterval(int ms)
{
    // A negative interval is taken as 0.
    m_flushTimer->setInterval(qMax(0, ms));
}

int QBusTraceModel::flushInterval() const
{
    return m_flushTimer->interval();
}

void QBusTraceModel::append(const QBusTraceLine &line)
{
    append(QVector<QBusTraceLine> {line});
}

void QBusTraceModel::append(const QVector<QBusTraceLine> &lines)
{
    // Paused lines are only counted; they reach neither the ring nor m_pending.
    if (m_paused) {
        m_skipped += quint64(lines.size());
        return;
    }
    // The timer is started only when idle, not restarted, so under a steady stream lines appear
    // about one interval after the first of the batch instead of waiting for a quiet moment.
    m_pending += lines;
    // Lines beyond the ring's bound would be pushed out by the flush anyway.
    if (m_pending.size() >= m_buffer.capacity())
        flush();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void QBusTraceModel::flush()
{
    // Stopping the timer means a direct call (from setPaused, a save or a full batch) leaves no
    // second flush queued.
    m_flushTimer->stop();
    if (m_pending.isEmpty())
        return;
    // The ring keeps the newest lines: rows whose lines the pending ones push out leave the
    // model first, while their lines can still be read (views and proxies may read a row
    // that is about to be removed).
    const quint64 end = m_buffer.endSerial() + quint64(m_pending.size());
    const quint64 capacity = quint64(m_buffer.capacity());
    // first is the oldest serial the ring will still hold after this batch. Example: a full ring
    // of 100000 with endSerial 100000 and 300 pending gives end 100300 and first 300, so rows for
    // serials 0 to 299 are removed here.
    const quint64 first = std::max(m_buffer.firstSerial(), end > capacity ? end - capacity : 0);
    size_t gone = 0;
    while (gone < m_rows.size() && m_rows[gone] < first)
        ++gone;
    if (gone > 0) {
        beginRemoveRows(QModelIndex(), 0, int(gone) - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(gone));
        endRemoveRows();
    }

    bool newNodes = false;
    std::vector<quint64> added;
    // Nodes are marked seen whatever the filters, so the node list also offers nodes currently
    // hidden.
    for (const QBusTraceLine &l : qAsConst(m_pending)) {
        const quint64 serial = m_buffer.endSerial();
        m_buffer.append(l);
        const int node = l.node();
        if (node >= 0 && node < m_seen.size() && !m_seen.testBit(node)) {
            m_seen.setBit(node);
            newNodes = true;
        }
        if (accepts(l))
            added.push_back(serial);
    }
    m_pending.clear();
    // After a large burst the pending vector's storage is released instead of kept at its peak.
    if (m_pending.capacity() > 4096)
        m_pending.squeeze();

    // Lines pushed out within this batch never become rows.
    auto kept = added.begin();
    // Happens only when one batch exceeds the capacity: 150000 pending into an empty ring of
    // 100000 gives first 50000, so the first 50000 serials are skipped as already overwritten.
    while (kept != added.end() && *kept < first)
        ++kept;
    if (kept != added.end()) {
        const int row = int(m_rows.size());
        beginInsertRows(QModelIndex(), row, row + int(added.end() - kept) - 1);
        m_rows.insert(m_rows.end(), kept, added.end());
        endInsertRows();
        emit linesAdded();
    }
    if (newNodes)
        emit nodesSeenChanged();
}

// Serials go on and the node filter stays as set; nodesSeenChanged lets the node list be refilled
// empty.
void QBusTraceModel::clear()
{
    beginResetModel();
    m_pending.clear();
    m_buffer.clear();
    m_rows.clear();
    m_seen.fill(false);
    m_skipped = 0;
    endResetModel();
    emit nodesSeenChanged();
}

// Walks every kept serial oldest first, so rows stay in arrival order.
void QBusTraceModel::rebuildRows()
{
    beginResetModel();
    m_rows.clear();
    for (quint64 s = m_buffer.firstSerial(); s < m_buffer.endSerial(); ++s)
        if (accepts(m_buffer.bySerial(s)))
            m_rows.push_back(s);
    endResetModel();
}

// Matches the same text the view shows, decoding each row it visits. Example backwards: with 10
// rows, from 2 and k 3, row (2 - 3 + 10) % 10 = 9 is checked.
int QBusTraceModel::findRow(const QString &text, int from, bool backwards) const
{
    const int rows = int(m_rows.size());
    if (text.isEmpty() || rows == 0)
        return -1;
    from = qBound(0, from, rows - 1);
    for (int k = 0; k < rows; ++k) {
        const int row = backwards ? (from - k + rows) % rows : (from + k) % rows;
        const QBusTraceLine &l = line(row);
        if (idText(l).contains(text, Qt::CaseInsensitive)
            || dataText(l).contains(text, Qt::CaseInsensitive)
            || QBusTraceDecoded::decode(l).text.contains(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

// Iterates the shown rows, so the filters decide what is written; a failed append returns at once
// without flushing the writer.
qint64 QBusTraceModel::write(QBusTraceWriter *writer, bool receivedOnly) const
{
    qint64 written = 0;
    for (quint64 serial : m_rows) {
        const QBusTraceLine &l = m_buffer.bySerial(serial);
        if (receivedOnly && l.direction != QBusTraceLine::Received)
            continue;
        if (!writer->append(l))
            return -1;
        ++written;
    }
    return writer->flush() ? written : -1;
}

qint64 QBusTraceModel::readFrom(QBusTraceReader *reader)
{
    // The timer is stopped and pending live lines discarded so nothing from before lands in the
    // new trace. More frames than the capacity push older ones out as they are read, so count can
    // exceed the lines kept; rows are built once, after reading.
    beginResetModel();
    m_flushTimer->stop();
    m_pending.clear();
    m_buffer.clear();
    m_rows.clear();
    m_seen.fill(false);
    m_skipped = 0;
    qint64 count = 0;
    QBusTraceLine l;
    while (reader->readNext(&l)) {
        m_buffer.append(l);
        const int node = l.node();
        if (node >= 0 && node < m_seen.size())
            m_seen.setBit(node);
        ++count;
    }
    for (quint64 s = m_buffer.firstSerial(); s < m_buffer.endSerial(); ++s)
        if (accepts(m_buffer.bySerial(s)))
            m_rows.push_back(s);
    endResetModel();
    emit nodesSeenChanged();
    return count;
}

// Lines gather in chunks of about 64 KiB per write; a short write returns -1 even though earlier
// chunks already reached the device.
qint64 QBusTraceModel::writeCandumpLog(QIODevice *device, const QByteArray &iface) const
{
    qint64 written = 0;
    QByteArray chunk;
    for (quint64 serial : m_rows) {
        const QBusTraceLine &l = m_buffer.bySerial(serial);
        if (l.direction != QBusTraceLine::Received)
            continue;
        chunk += l.toCandumpLog(iface);
        chunk += '\n';
        ++written;
        if (chunk.size() >= 64 * 1024) {
            if (device->write(chunk) != chunk.size())
                return -1;
            chunk.clear();
        }
    }
    if (!chunk.isEmpty() && device->write(chunk) != chunk.size())
        return -1;
    return written;
}
