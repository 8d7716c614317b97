/*
 * Shows a CANopen device description (EDS) as an object tree for one node and lets the user read,
 * poll, edit and write that node's object dictionary values through a QConnectionObject. build
 * fills the tree and m_items from the description. readAll and the live timer call read, which
 * counts open requests in m_reading; objectRead stores decoded answers in m_values and emits
 * readsFinished once no request is open. Edits are checked in setPendingValue and held in
 * m_pending. writePending confirms them in a preview, sends them and tracks each in m_writing
 * until writeFinished and a follow-up read end it. DCF export and import wait for readsFinished
 * from a fresh readAll before they save or write.
 */
#include "eds/ui/qobjectdictionarypage.h"

#include "deviceui/qoutsidetext.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/uilogging.h"
#include "eds/qedslibrary.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Period of the live polling timer, in milliseconds.
constexpr int LiveIntervalMs = 1000;
// Item data roles in IndexColumn that hold an entry's index and subindex; object heading rows have
// neither.
constexpr int IndexRole = Qt::UserRole + 1;
constexpr int SubindexRole = Qt::UserRole + 2;
// Longest value a single write sends (an expedited SDO download).
constexpr int MaxWriteBytes = 4;

// Text colors: Pending for staged and writing states, Good for written, Bad for failures, Warn for
// a differing read-back.
const QColor Pending(0x1f, 0x5f, 0xbf);
const QColor Good(0x2e, 0x7d, 0x32);
const QColor Bad(0xc6, 0x28, 0x28);
const QColor Warn(0xa0, 0x5a, 0x00);

// Formats an address as 0x, four upper-case hex digits, a colon and the decimal subindex. For
// 0x60ff and 3, the first arg gives "0x60ff:%2", toUpper gives "0X60FF:%2", the replace restores
// "0x", and the last arg gives "0x60FF:3".
QString address(int index, int subindex)
{
    return QStringLiteral("0x%1:%2")
        .arg(index, 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"))
        .arg(subindex);
}

// Returns "low .. high" from the entry's text limits, or an empty string when neither is given;
// with only one given, the other side is blank, e.g. " .. 100".
QString limitsText(const QEdsEntry &e)
{
    if (e.lowLimit.isEmpty() && e.highLimit.isEmpty())
        return QString();
    return QStringLiteral("%1 .. %2").arg(e.lowLimit, e.highLimit);
}

} // namespace

// The page works on its own copy of the description. A description without a node ID (zero or
// less) takes this page's node, because setPendingValue parses values and evaluates limits with
// m_eds.nodeId(). Engine signals are connected only when an engine is given; without one, read and
// writePending send nothing.
QObjectDictionaryPage::QObjectDictionaryPage(
    QConnectionObject *engine, int node, const QEdsFile &eds, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_node(node)
    , m_eds(eds)
{
    setObjectName(QStringLiteral("objectDictionaryPage"));
    if (m_eds.nodeId() <= 0)
        m_eds.setNodeId(node);
    build();
    if (m_engine) {
        connect(m_engine, &QConnectionObject::objectRead, this, &QObjectDictionaryPage::objectRead);
        connect(m_engine, &QConnectionObject::writeFinished, this,
            &QObjectDictionaryPage::writeFinished);
    }
}

QObjectDictionaryPage::~QObjectDictionaryPage() = default;

int QObjectDictionaryPage::node() const
{
    return m_node;
}

// Makes value cells editable only where the entry is writable and writing is allowed, and sets a
// tooltip giving the reason. Item keys are split back into index (k >> 8) and subindex (k & 0xFF)
// to find the entry.
void QObjectDictionaryPage::setWriteAllowed(bool allowed)
{
    m_writeAllowed = allowed;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const QEdsEntry *e = m_eds.entry(int(it.key() >> 8), int(it.key() & 0xFF));
        if (!e)
            continue;
        Qt::ItemFlags flags = it.value()->flags();
        flags.setFlag(Qt::ItemIsEditable, allowed && e->isWritable());
        // m_updatingItems makes itemChanged ignore changes made here; saving and restoring the old
        // value keeps it set when this runs inside another guarded block.
        const bool held = m_updatingItems;
        m_updatingItems = true;
        it.value()->setFlags(flags);
        it.value()->setToolTip(ValueColumn,
            !e->isWritable() ? tr("This object cannot be written")
                : allowed    ? tr("Double-click to edit")
                             : tr("Writing needs the service user"));
        m_updatingItems = held;
    }
    // Turning writing off drops every staged edit, so writePending has nothing to send afterwards.
    if (!allowed)
        m_pending.clear();
    m_importButton->setVisible(allowed);
    updateButtons();
}

bool QObjectDictionaryPage::isWriteAllowed() const
{
    return m_writeAllowed;
}

const QEdsFile &QObjectDictionaryPage::description() const
{
    return m_eds;
}

QTreeWidget *QObjectDictionaryPage::tree() const
{
    return m_tree;
}

QTreeWidgetItem *QObjectDictionaryPage::item(int index, int subindex) const
{
    return m_items.value(key(index, subindex));
}

// Creates the tool bar, the summary label and the object tree, and fills m_items with one item per
// description entry. objectRead, showValue and setFilter find rows only through m_items and the
// index and subindex stored in IndexColumn, so this must run before any read.
void QObjectDictionaryPage::build()
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("objectSearch"));
    m_search->setPlaceholderText(tr("Search by index (0x2201, 2201:1) or name"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &QObjectDictionaryPage::setFilter);
    bar->addWidget(m_search, 1);
    m_readButton = new QPushButton(tr("Read all"), this);
    m_readButton->setObjectName(QStringLiteral("readAllButton"));
    connect(m_readButton, &QPushButton::clicked, this, &QObjectDictionaryPage::readAll);
    bar->addWidget(m_readButton);
    m_writeButton = new QPushButton(tr("Write"), this);
    m_writeButton->setObjectName(QStringLiteral("writeButton"));
    connect(m_writeButton, &QPushButton::clicked, this, &QObjectDictionaryPage::writePending);
    bar->addWidget(m_writeButton);
    auto *exportButton = new QPushButton(tr("Export DCF…"), this);
    exportButton->setObjectName(QStringLiteral("exportDcfButton"));
    connect(exportButton, &QPushButton::clicked, this, &QObjectDictionaryPage::chooseExport);
    bar->addWidget(exportButton);
    m_importButton = new QPushButton(tr("Import DCF…"), this);
    m_importButton->setObjectName(QStringLiteral("importDcfButton"));
    connect(m_importButton, &QPushButton::clicked, this, &QObjectDictionaryPage::chooseImport);
    bar->addWidget(m_importButton);
    auto *attachButton = new QPushButton(tr("Device description…"), this);
    attachButton->setObjectName(QStringLiteral("attachEdsButton"));
    attachButton->setToolTip(tr("Use another device description (EDS) for modules of this "
                                "product"));
    connect(attachButton, &QPushButton::clicked, this, &QObjectDictionaryPage::chooseAttach);
    bar->addWidget(attachButton);
    layout->addLayout(bar);

    const QEdsDeviceInfo info = m_eds.deviceInfo();
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("descriptionSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    // Product name and file name pass through QOutsideText::elided with a limit of 60; product and
    // revision numbers appear in hex without leading zeros.
    QString summary
        = tr("%1 (product 0x%2, revision 0x%3) from %4; %n object(s)", nullptr, m_eds.objectCount())
              .arg(QOutsideText::elided(info.productName, 60))
              .arg(info.productNumber, 0, 16)
              .arg(info.revisionNumber, 0, 16)
              .arg(QOutsideText::elided(m_eds.fileName(), 60));
    if (!m_eds.warnings().isEmpty()) {
        summary += QLatin1String("; ")
            + tr("%n warning(s) about the file", nullptr, m_eds.warnings().size());
        QStringList lines;
        // At most the first 40 warnings go into the tooltip, while the count in the text covers
        // all of them.
        for (const QEdsWarning &w : m_eds.warnings().mid(0, 40))
            lines << w.toString();
        m_summary->setToolTip(QOutsideTextView::toolTip(lines.join(QLatin1Char('\n')), true));
    }
    m_summary->setText(summary);
    layout->addWidget(m_summary);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("objectTree"));
    m_tree->setColumnCount(ColumnCount);
    m_tree->setHeaderLabels({tr("Index"), tr("Name"), tr("Type"), tr("Access"), tr("Limits"),
        tr("Value"), tr("Live"), tr("State")});
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::SelectedClicked);
    // Sets up one entry's row: type, access and limits text, index and subindex under IndexRole
    // and SubindexRole, and a Live check box only for readable entries. Rows start not editable;
    // setWriteAllowed adds ItemIsEditable later.
    const auto addEntry = [this](QTreeWidgetItem *item, const QEdsEntry &e) {
        item->setText(TypeColumn, QEds::dataTypeName(e.dataType));
        item->setText(AccessColumn, QEds::accessName(e.access));
        item->setText(LimitsColumn, limitsText(e));
        item->setData(IndexColumn, IndexRole, e.index);
        item->setData(IndexColumn, SubindexRole, e.subindex);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (e.isReadable()) {
            flags |= Qt::ItemIsUserCheckable;
            item->setCheckState(LiveColumn, Qt::Unchecked);
        }
        item->setFlags(flags);
        m_items.insert(key(e.index, e.subindex), item);
    };
    const QList<int> indexes = m_eds.indexes();
    for (int index : indexes) {
        const QEdsObject o = m_eds.object(index);
        // Null, DefStruct and DefType objects get no row.
        if (o.objectType == QEds::Null || o.objectType == QEds::DefStruct
            || o.objectType == QEds::DefType)
            continue;
        auto *top = new QTreeWidgetItem(m_tree);
        top->setText(IndexColumn,
            QStringLiteral("0x%1").arg(
                QStringLiteral("%1").arg(index, 4, 16, QLatin1Char('0')).toUpper()));
        top->setText(NameColumn, QOutsideText::visible(o.name, true));
        top->setToolTip(NameColumn, QOutsideTextView::toolTip(o.name));
        // A variable is a single row carrying its subindex 0 entry. A variable without entry 0
        // gets a row with no type or value, which itemChanged ignores because it has no IndexRole
        // data.
        if (o.isVariable()) {
            if (o.entries.contains(0))
                addEntry(top, o.entries.value(0));
            continue;
        }
        // Other objects get a heading row that only groups, with one child row per entry in the
        // order of o.entries.
        top->setText(TypeColumn, QEds::objectTypeName(o.objectType));
        top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (const QEdsEntry &e : o.entries) {
            auto *child = new QTreeWidgetItem(top);
            child->setText(IndexColumn, QStringLiteral("sub %1").arg(e.subindex));
            child->setText(NameColumn, QOutsideText::visible(e.name, true));
            child->setToolTip(NameColumn, QOutsideTextView::toolTip(e.name));
            addEntry(child, e);
        }
    }
    for (int c = 0; c < ColumnCount; ++c)
        m_tree->resizeColumnToContents(c);
    // Room for the sub-objects' "sub 255" below their object; long names and values are cut
    // (the whole text is in the tooltip) so that the state stays in view.
    const QFontMetrics fm(m_tree->font());
    m_tree->setColumnWidth(IndexColumn,
        qMax(m_tree->columnWidth(IndexColumn),
            fm.horizontalAdvance(QStringLiteral("sub 255")) + 2 * m_tree->indentation()));
    // The name takes what the other columns leave.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_tree->header()->setMinimumSectionSize(fm.horizontalAdvance(QStringLiteral("wwww")));
    // The value column gets a fixed width from the sample text; longer values are cut by the view.
    m_tree->setColumnWidth(ValueColumn, fm.horizontalAdvance(QStringLiteral("Cabinet 4, rail 2")));
    int stateWidth = 0;
    // The state column is as wide as the longest of these three state texts plus two "w" widths.
    for (const QString &state : {tr("pending"), tr("written"), tr("refused")})
        stateWidth = qMax(stateWidth, fm.horizontalAdvance(state));
    m_tree->setColumnWidth(StateColumn, stateWidth + fm.horizontalAdvance(QStringLiteral("ww")));
    // Connected only after the tree is filled, so the item set-up above never reaches itemChanged.
    connect(m_tree, &QTreeWidget::itemChanged, this, &QObjectDictionaryPage::itemChanged);
    layout->addWidget(m_tree, 1);
    // Starts read-only: every entry's flags and tooltip are set, and the import and write buttons
    // are hidden.
    setWriteAllowed(false);
}

// Requests every readable entry once. If nothing is open afterwards, for example with no engine or
// no readable entries, readsFinished is emitted at once, so exportDcf and importDcf still go on;
// otherwise objectRead emits it when the last answer arrives.
void QObjectDictionaryPage::readAll()
{
    for (const QEdsEntry &e : m_eds.entries()) {
        if (e.isReadable())
            read(e.index, e.subindex);
    }
    if (m_reading.isEmpty())
        emit readsFinished();
    updateButtons();
}

// Counts the request in m_reading before asking the engine, so objectRead accepts the answer;
// repeated requests for one key raise the count and each answer lowers it. The last argument is 8
// for data types whose typeSize is above zero and 4096 for the others.
void QObjectDictionaryPage::read(int index, int subindex)
{
    const QEdsEntry *e = m_eds.entry(index, subindex);
    if (!e || !m_engine)
        return;
    ++m_reading[key(index, subindex)];
    const int size = QEds::typeSize(e->dataType);
    m_engine->readDictionaryObject(m_node, index, subindex, size > 0 ? 8 : 4096);
}

bool QObjectDictionaryPage::isReading() const
{
    return !m_reading.isEmpty();
}

QVariant QObjectDictionaryPage::value(int index, int subindex) const
{
    return m_values.value(key(index, subindex));
}

// Answers for another node, or for a key with no open request, are dropped.
void QObjectDictionaryPage::objectRead(int node, int index, int subindex, const QByteArray &data,
    quint32 abortCode, const QString &error)
{
    Q_UNUSED(abortCode)
    const quint32 k = key(index, subindex);
    if (node != m_node || !m_reading.contains(k))
        return;
    // Each answer closes one request; the key leaves m_reading when its count reaches zero.
    if (--m_reading[k] <= 0)
        m_reading.remove(k);
    QTreeWidgetItem *it = m_items.value(k);
    const QEdsEntry *e = m_eds.entry(index, subindex);
    if (it && e) {
        if (error.isEmpty()) {
            const QVariant v = QEds::decode(e->dataType, data);
            if (v.isValid()) {
                m_values.insert(k, v);
                // A staged edit stays on screen. The read value is still stored and shows again
                // once the edit is written or discarded.
                if (!m_pending.contains(k))
                    showValue(it, v);
                // A good read clears only a "read failed" state; "pending", "written" and other
                // states stay.
                if (it->text(StateColumn) == tr("read failed"))
                    setState(it, QString(), QColor());
            } else {
                // Bytes that QEds::decode cannot turn into a value count as a failed read, with
                // the answer's byte count in the tooltip.
                setState(it, tr("read failed"), Bad,
                    tr("The module answered %n byte(s); %1 needs more", nullptr, data.size())
                        .arg(QEds::dataTypeName(e->dataType)));
            }
        } else {
            setState(it, tr("read failed"), Bad, error);
        }
    }
    // writeFinished leaves a null entry in m_writing after an acknowledged write. The next answer
    // for that key, good or failed, ends the write as a success.
    if (m_writing.contains(k) && m_writing.value(k).isNull()) {
        // The read after an acknowledged write: the write is over.
        m_writing.remove(k);
        emit writeEnded(index, subindex, true);
    }
    // With no request open, the identity check runs and any waiting DCF export or import goes on.
    if (m_reading.isEmpty()) {
        checkIdentity();
        emit readsFinished();
    }
    updateButtons();
}

// Compares the module's vendor (0x1018 sub 1) and revision (0x1018 sub 3) with the description,
// each only when both sides have a value. The first time one differs, a line is appended to the
// summary and the label turns the warning color; m_identityNoted stops later reads from appending
// it again. Example: description revision 0x2 and module revision 0x3 give "revision 0x3
// (description: 0x2)".
void QObjectDictionaryPage::checkIdentity()
{
    // The description was chosen by product code; vendor and revision are compared once the
    // module has told them.
    const QEdsDeviceInfo info = m_eds.deviceInfo();
    const QVariant vendor = m_values.value(key(0x1018, 1));
    const QVariant revision = m_values.value(key(0x1018, 3));
    QStringList differs;
    if (info.haveVendorNumber && vendor.isValid() && vendor.toULongLong() != info.vendorNumber)
        differs << tr("vendor 0x%1 (description: 0x%2)")
                       .arg(vendor.toULongLong(), 0, 16)
                       .arg(info.vendorNumber, 0, 16);
    if (info.haveRevisionNumber && revision.isValid()
        && revision.toULongLong() != info.revisionNumber)
        differs << tr("revision 0x%1 (description: 0x%2)")
                       .arg(revision.toULongLong(), 0, 16)
                       .arg(info.revisionNumber, 0, 16);
    if (differs.isEmpty() || m_identityNoted)
        return;
    m_identityNoted = true;
    m_summary->setText(m_summary->text() + QLatin1Char('\n')
        + tr("The module reports %1: the description may not fit it.")
              .arg(differs.join(QLatin1String(", "))));
    m_summary->setStyleSheet(QStringLiteral("color: #a05a00;"));
}

// Puts the value in the entry's text form into the value cell: bold and in the pending color when
// the key has a staged edit, plain otherwise. Text types pass through QOutsideText::visible. The
// guard stops itemChanged from taking this text as a user edit.
void QObjectDictionaryPage::showValue(QTreeWidgetItem *item, const QVariant &value)
{
    const int index = item->data(IndexColumn, IndexRole).toInt();
    const int subindex = item->data(IndexColumn, SubindexRole).toInt();
    const QEdsEntry *e = m_eds.entry(index, subindex);
    if (!e)
        return;
    const bool held = m_updatingItems;
    m_updatingItems = true;
    const QString text = QEds::toText(e->dataType, value);
    item->setText(
        ValueColumn, QEds::isText(e->dataType) ? QOutsideText::visible(text, true) : text);
    QFont f = item->font(ValueColumn);
    f.setBold(m_pending.contains(key(index, subindex)));
    item->setFont(ValueColumn, f);
    item->setForeground(ValueColumn, m_pending.contains(key(index, subindex)) ? Pending : QColor());
    m_updatingItems = held;
}

// Sets the state cell's text, color and tooltip under the guard. An invalid color or an empty
// tooltip clears them, so setState(item, QString(), QColor()) resets the cell.
void QObjectDictionaryPage::setState(
    QTreeWidgetItem *item, const QString &text, const QColor &color, const QString &toolTip)
{
    const bool held = m_updatingItems;
    m_updatingItems = true;
    item->setText(StateColumn, text);
    item->setForeground(StateColumn, color.isValid() ? color : QColor());
    item->setToolTip(
        StateColumn, toolTip.isEmpty() ? QString() : QOutsideTextView::toolTip(toolTip));
    m_updatingItems = held;
}

// Reacts only to user changes. A Live check box turns polling on or off, and an edited value cell
// goes to setPendingValue. A refused value is replaced by the staged value, else the last read
// value, else nothing, and the state shows "not taken" with the reason.
void QObjectDictionaryPage::itemChanged(QTreeWidgetItem *item, int column)
{
    if (m_updatingItems)
        return;
    const int index = item->data(IndexColumn, IndexRole).toInt();
    const int subindex = item->data(IndexColumn, SubindexRole).toInt();
    // Heading rows carry no IndexRole data; the 0 values read above are then unused.
    if (!item->data(IndexColumn, IndexRole).isValid())
        return;
    if (column == LiveColumn) {
        setLive(index, subindex, item->checkState(LiveColumn) == Qt::Checked);
        return;
    }
    if (column != ValueColumn)
        return;
    QString error;
    if (!setPendingValue(index, subindex, item->text(ValueColumn), &error)) {
        const quint32 k = key(index, subindex);
        const QVariant shown = m_pending.value(k, m_values.value(k));
        const bool held = m_updatingItems;
        m_updatingItems = true;
        item->setText(ValueColumn,
            shown.isValid() ? QEds::toText(m_eds.entry(index, subindex)->dataType, shown)
                            : QString());
        m_updatingItems = held;
        setState(item, tr("not taken"), Bad, error);
    }
}

// Checks a typed value and stages it in m_pending; the first failing check sets *error (when error
// is given) and returns false. Order: permission, entry in the description, writable access, parse
// as the entry's type with the description's node ID, the entry's limits, then an encoding of 1 to
// MaxWriteBytes bytes. A later value for the same key replaces the earlier one.
bool QObjectDictionaryPage::setPendingValue(
    int index, int subindex, const QString &text, QString *error)
{
    const QEdsEntry *e = m_eds.entry(index, subindex);
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_writeAllowed)
        return fail(tr("Writing needs the service user"));
    if (!e)
        return fail(tr("The device description has no object %1").arg(address(index, subindex)));
    if (!e->isWritable())
        return fail(tr("%1 cannot be written (%2)")
                        .arg(address(index, subindex), QEds::accessName(e->access)));
    // The text is trimmed first, so " 42 " parses like "42".
    const QVariant v = QEds::parseValue(e->dataType, text.trimmed(), m_eds.nodeId());
    if (!v.isValid())
        return fail(tr("\"%1\" is no %2 value").arg(text, QEds::dataTypeName(e->dataType)));
    if (!QEds::withinLimits(e->dataType, v, e->low(m_eds.nodeId()), e->high(m_eds.nodeId())))
        return fail(tr("%1 lies outside %2").arg(text, limitsText(*e)));
    const QByteArray bytes = QEds::encode(e->dataType, v);
    // Only values that fit one expedited download are staged; a value that encodes to 8 bytes is
    // refused with its size.
    if (bytes.isEmpty() || bytes.size() > MaxWriteBytes)
        return fail(tr(
            "%1 takes %n byte(s); only values of up to 4 bytes are written", nullptr, bytes.size())
                        .arg(address(index, subindex)));
    const quint32 k = key(index, subindex);
    m_pending.insert(k, v);
    if (QTreeWidgetItem *it = m_items.value(k)) {
        showValue(it, v);
        setState(it, tr("pending"), Pending);
    }
    updateButtons();
    return true;
}

// Drops every staged value, shows each row's last read value again (an invalid QVariant where none
// was read), and clears its state.
void QObjectDictionaryPage::discardPending()
{
    const QList<quint32> keys = m_pending.keys();
    m_pending.clear();
    for (quint32 k : keys) {
        if (QTreeWidgetItem *it = m_items.value(k)) {
            showValue(it, m_values.value(k));
            setState(it, QString(), QColor());
        }
    }
    updateButtons();
}

int QObjectDictionaryPage::pendingCount() const
{
    return m_pending.size();
}

// Builds one preview row per staged value: node, address and name, the last read value or "not
// read", and the new value. Nothing is sent unless the user confirms. On confirm, each value is
// encoded again, stored in m_writing, marked "writing" and sent. m_pending keeps it until
// writeFinished acknowledges it.
void QObjectDictionaryPage::writePending()
{
    if (m_pending.isEmpty() || !m_engine || !m_writeAllowed)
        return;
    QList<quint32> keys = m_pending.keys();
    // Sorting the keys puts the preview and the writes in ascending index, then subindex order.
    std::sort(keys.begin(), keys.end());
    QVector<QChangePreviewRow> rows;
    const QString module = tr("node %1").arg(m_node);
    for (quint32 k : qAsConst(keys)) {
        // Every pending key passed the entry check in setPendingValue, so e refers to a
        // description entry here.
        const QEdsEntry *e = m_eds.entry(int(k >> 8), int(k & 0xFF));
        const QVariant held = m_values.value(k);
        rows.append({module, address(e->index, e->subindex) + QLatin1Char(' ') + e->name,
            held.isValid() ? QEds::toText(e->dataType, held) : tr("not read"),
            QEds::toText(e->dataType, m_pending.value(k))});
    }
    if (!QChangePreviewDialog::confirm(
            this, tr("Write"), tr("These values will be written to the module:"), rows))
        return;
    for (quint32 k : qAsConst(keys)) {
        const QEdsEntry *e = m_eds.entry(int(k >> 8), int(k & 0xFF));
        const QByteArray bytes = QEds::encode(e->dataType, m_pending.value(k));
        m_writing.insert(k, bytes);
        if (QTreeWidgetItem *it = m_items.value(k))
            setState(it, tr("writing"), Pending);
        m_engine->writeDictionaryObject(m_node, e->index, e->subindex, bytes);
    }
}

// Only writes this page sent, meaning keys in m_writing for its node, are handled.
void QObjectDictionaryPage::writeFinished(int node, int index, int subindex,
    QConnectionObject::WriteOutcome outcome, quint32 abortCode, const QString &reason)
{
    Q_UNUSED(abortCode)
    const quint32 k = key(index, subindex);
    if (node != m_node || !m_writing.contains(k))
        return;
    QTreeWidgetItem *it = m_items.value(k);
    switch (outcome) {
    // An acknowledged write removes the staged value, so showValue draws the last read value
    // unbold until the follow-up read replaces it.
    case QConnectionObject::WriteAcknowledged:
        m_pending.remove(k);
        if (it) {
            setState(it, tr("written"), Good);
            showValue(it, m_values.value(k));
        }
        // The value the module holds now: read once more for the page (null marks "written,
        // waiting for the read").
        m_writing.insert(k, QByteArray());
        if (const QEdsEntry *e = m_eds.entry(index, subindex); e && e->isReadable())
            read(index, subindex);
        else {
            m_writing.remove(k);
            emit writeEnded(index, subindex, true);
        }
        break;
    // The key stays in m_writing with its bytes, the staged value stays, and no writeEnded is
    // emitted.
    case QConnectionObject::WriteReadBackDiffers:
        if (it)
            setState(it, tr("holds another value"), Warn, reason);
        break;
    // A refused write keeps the staged value, so the Write button can send it again.
    case QConnectionObject::WriteFailed:
        m_writing.remove(k);
        if (it)
            setState(it, tr("refused"), Bad, reason);
        emit writeEnded(index, subindex, false);
        break;
    }
    updateButtons();
}

// Adds a readable entry to m_live or removes it, and keeps its check box in step under the guard;
// calls from itemChanged find the box already set. The timer starts when the page is visible and
// it is not running, and stops when no entry is left.
void QObjectDictionaryPage::setLive(int index, int subindex, bool live)
{
    const quint32 k = key(index, subindex);
    const QEdsEntry *e = m_eds.entry(index, subindex);
    if (!e || !e->isReadable())
        return;
    if (live)
        m_live.insert(k);
    else
        m_live.remove(k);
    if (QTreeWidgetItem *it = m_items.value(k)) {
        if ((it->checkState(LiveColumn) == Qt::Checked) != live) {
            const bool held = m_updatingItems;
            m_updatingItems = true;
            it->setCheckState(LiveColumn, live ? Qt::Checked : Qt::Unchecked);
            m_updatingItems = held;
        }
    }
    if (!m_live.isEmpty() && isVisible() && !m_liveTimer.isActive())
        m_liveTimer.start(LiveIntervalMs, Qt::CoarseTimer, this);
    else if (m_live.isEmpty())
        m_liveTimer.stop();
}

// Timers other than m_liveTimer go to QWidget.
void QObjectDictionaryPage::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_liveTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // One read per chosen object and cycle; one still open is not asked again.
    for (quint32 k : qAsConst(m_live)) {
        // Skipping keys with an open read keeps a slow module from piling up several requests per
        // object.
        if (!m_reading.contains(k))
            read(int(k >> 8), int(k & 0xFF));
    }
}

// The queued call runs readAll after the show event has returned, so the page is drawn before the
// reads go out; m_shownOnce limits this to the first show. Polling restarts on every show while
// entries are live.
void QObjectDictionaryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The values are read when the page is first looked at, not during the scan.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QMetaObject::invokeMethod(this, &QObjectDictionaryPage::readAll, Qt::QueuedConnection);
    }
    if (!m_live.isEmpty())
        m_liveTimer.start(LiveIntervalMs, Qt::CoarseTimer, this);
}

// Polling stops while the page is hidden; showEvent restarts it.
void QObjectDictionaryPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_liveTimer.stop();
}

// Shows rows whose name contains the text or whose address fits it, and keeps a heading visible
// when any child matches. When called from outside, setting the search field emits textChanged,
// which calls this again with the same text.
void QObjectDictionaryPage::setFilter(const QString &text)
{
    if (m_search->text() != text)
        m_search->setText(text);
    QString t = text.trimmed();
    // An address: "0x2201", "2201", "2201:2", "2201sub2".
    int wantIndex = -1;
    int wantSub = -1;
    {
        // An optional 0x prefix is dropped and "sub" becomes ":". A head of 1 to 4 hex digits sets
        // wantIndex, and a part after ":" sets wantSub, read with base 0 so "0x1F" is also taken.
        // Example: "2201sub2" becomes "2201:2", giving wantIndex 0x2201 and wantSub 2.
        QString a = t;
        if (a.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            a = a.mid(2);
        a.replace(QLatin1String("sub"), QLatin1String(":"), Qt::CaseInsensitive);
        const QString head = a.section(QLatin1Char(':'), 0, 0);
        bool ok = false;
        const int index = head.toInt(&ok, 16);
        if (ok && head.size() <= 4 && head.size() >= 1) {
            wantIndex = index;
            if (a.contains(QLatin1Char(':'))) {
                const int sub = a.section(QLatin1Char(':'), 1).toInt(&ok, 0);
                wantSub = ok ? sub : -1;
            }
        }
    }
    // Index digits typed so far: "22" finds 0x2200..0x22FF.
    QString typed = t.toLower();
    if (typed.startsWith(QLatin1String("0x")))
        typed = typed.mid(2);
    // typed is the index part without prefix or subindex; "0x22:1" gives "22".
    typed = typed.section(QLatin1Char(':'), 0, 0).section(QLatin1String("sub"), 0, 0);
    // An empty filter shows everything, and a name match wins. With a subindex, only a row
    // carrying that exact index and subindex matches, which heading rows never do. Without one,
    // the heading's index text is compared by prefix, so children follow their parent.
    const auto matches = [&](QTreeWidgetItem *item) {
        if (t.isEmpty())
            return true;
        if (item->text(NameColumn).contains(t, Qt::CaseInsensitive))
            return true;
        if (wantIndex < 0)
            return false;
        const QVariant index = item->data(IndexColumn, IndexRole);
        if (wantSub >= 0)
            return index.isValid() && index.toInt() == wantIndex
                && item->data(IndexColumn, SubindexRole).toInt() == wantSub;
        const QTreeWidgetItem *top = item->parent() ? item->parent() : item;
        return top->text(IndexColumn).mid(2).toLower().startsWith(typed);
    };
    // A matching heading keeps all its children visible. A heading shown for a matching child is
    // expanded while the filter is not empty.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_tree->topLevelItem(i);
        const bool self = matches(top);
        bool anyChild = false;
        for (int c = 0; c < top->childCount(); ++c) {
            const bool child = self || matches(top->child(c));
            top->child(c)->setHidden(!child);
            anyChild = anyChild || child;
        }
        top->setHidden(!(self || anyChild));
        if (anyChild && !t.isEmpty())
            top->setExpanded(true);
    }
}

// Write is shown only with write permission, enabled only with staged values and an engine, and
// labeled with the count, e.g. "Write (3)". Read all needs an engine.
void QObjectDictionaryPage::updateButtons()
{
    m_writeButton->setVisible(m_writeAllowed);
    m_writeButton->setEnabled(!m_pending.isEmpty() && m_engine);
    m_writeButton->setText(
        m_pending.isEmpty() ? tr("Write") : tr("Write (%n)", nullptr, m_pending.size()));
    m_readButton->setEnabled(m_engine != nullptr);
}

// Reads all values again. Once readsFinished arrives, it saves a copy of the description as a DCF
// with the read values and commissioning data, then calls done with the save error or an empty
// string. The connection is made before readAll because readAll can emit readsFinished at once.
void QObjectDictionaryPage::exportDcf(
    const QString &fileName, std::function<void(const QString &)> done)
{
    // The connection is shared with the lambda so it can disconnect itself on the first call, so
    // the handler runs once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        this, &QObjectDictionaryPage::readsFinished, this, [this, fileName, done, connection] {
            disconnect(*connection);
            QEdsFile dcf = m_eds;
            int missing = 0;
            // A readable entry without a valid read value keeps the description's value and is
            // counted as missing in the log line.
            for (const QEdsEntry &e : m_eds.entries()) {
                const QVariant v = m_values.value(key(e.index, e.subindex));
                if (e.isReadable() && v.isValid())
                    dcf.setValue(e.index, e.subindex, QEds::toText(e.dataType, v));
                else if (e.isReadable())
                    ++missing;
            }
            QEdsDeviceInfo info = dcf.deviceInfo();
            info.haveCommissioning = true;
            info.nodeId = m_node;
            info.nodeName = info.productName;
            // BusBitRate is divided by 1000 for the baudrate field; net number and network name
            // come from the engine, or are 0 and empty without one.
            info.baudrate = QConnectionObject::BusBitRate / 1000;
            info.netNumber = m_engine ? m_engine->busNumber() : 0;
            info.networkName = m_engine ? m_engine->sessionName() : QString();
            // The serial number is taken from 0x1018 sub 4 when it was read.
            const QVariant serial = m_values.value(key(0x1018, 4));
            if (serial.isValid())
                info.lssSerialNumber = quint32(serial.toULongLong());
            dcf.setDeviceInfo(info);
            dcf.setFileInfo(QStringLiteral("FileName"), QFileInfo(fileName).fileName());
            dcf.setFileInfo(QStringLiteral("Description"),
                QStringLiteral("Values of node %1 as read from the module").arg(m_node));
            QString error;
            if (!dcf.save(fileName, QEdsFile::Dcf, &error)) {
                qCWarning(lcUi).noquote() << "DCF export of node" << m_node << "failed:" << error;
            } else {
                qCInfo(lcUi).noquote() << "DCF of node" << m_node << "written to" << fileName
                                       << missing << "objects not read";
            }
            if (done)
                done(error);
        });
    readAll();
}

// Needs write permission. Loads a DCF, checks that it is for this product, and checks every value
// before anything is staged. done gets an error text, or an empty string on success.
void QObjectDictionaryPage::importDcf(
    const QString &fileName, std::function<void(const QString &)> done)
{
    const auto finish = [done](const QString &error) {
        if (done)
            done(error);
    };
    if (!m_writeAllowed)
        return finish(tr("Writing needs the service user"));
    QEdsFile dcf;
    if (!dcf.load(fileName))
        return finish(tr("Cannot read \"%1\": %2").arg(fileName, dcf.errorString()));
    const QEdsDeviceInfo mine = m_eds.deviceInfo();
    const QEdsDeviceInfo theirs = dcf.deviceInfo();
    // The product number must be present and equal; vendors are compared only when both sides give
    // one.
    if (!theirs.haveProductNumber || theirs.productNumber != mine.productNumber
        || (theirs.haveVendorNumber && mine.haveVendorNumber
            && theirs.vendorNumber != mine.vendorNumber))
        return finish(tr("\"%1\" is for product 0x%2 of vendor 0x%3, not for this module "
                         "(product 0x%4 of vendor 0x%5); nothing was written")
                          .arg(QFileInfo(fileName).fileName())
                          .arg(theirs.productNumber, 0, 16)
                          .arg(theirs.vendorNumber, 0, 16)
                          .arg(mine.productNumber, 0, 16)
                          .arg(mine.vendorNumber, 0, 16));
    // Every value first: one that does not fit stops the whole import.
    QHash<quint32, QVariant> wanted;
    QStringList faults;
    const int nodeId = m_node;
    // Entries without a value, unknown to this description or not writable here are skipped
    // without a fault. The rest are parsed with this page's own data type and node number and
    // checked as setPendingValue does.
    for (const QEdsEntry &e : dcf.entries()) {
        if (e.parameterValue.isEmpty())
            continue;
        const QEdsEntry *own = m_eds.entry(e.index, e.subindex);
        if (!own || !own->isWritable())
            continue;
        const QVariant v = QEds::parseValue(own->dataType, e.parameterValue, nodeId);
        if (!v.isValid())
            faults << tr("%1: \"%2\" is no %3 value")
                          .arg(address(e.index, e.subindex), e.parameterValue,
                              QEds::dataTypeName(own->dataType));
        else if (!QEds::withinLimits(own->dataType, v, own->low(nodeId), own->high(nodeId)))
            faults << tr("%1: %2 lies outside %3")
                          .arg(address(e.index, e.subindex), e.parameterValue, limitsText(*own));
        else if (QEds::encode(own->dataType, v).size() > MaxWriteBytes)
            faults << tr("%1: values of more than 4 bytes are not written")
                          .arg(address(e.index, e.subindex));
        else
            wanted.insert(key(e.index, e.subindex), v);
    }
    // Any fault stops the import, listing every fault line, before any value is staged.
    if (!faults.isEmpty())
        return finish(tr("\"%1\" was not imported; nothing was written:\n%2")
                          .arg(QFileInfo(fileName).fileName(), faults.join(QLatin1Char('\n'))));
    // After fresh reads, only values whose encoding differs from the read value are staged; values
    // without a read value are staged too. writePending then shows its usual preview. finish gets
    // an empty string whether or not the user confirms, and also when nothing differs.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        this, &QObjectDictionaryPage::readsFinished, this, [this, wanted, finish, connection] {
            disconnect(*connection);
            // Only what differs from the module's values.
            for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
                const QEdsEntry *e = m_eds.entry(int(it.key() >> 8), int(it.key() & 0xFF));
                const QVariant held = m_values.value(it.key());
                if (held.isValid()
                    && QEds::encode(e->dataType, held) == QEds::encode(e->dataType, it.value()))
                    continue;
                setPendingValue(e->index, e->subindex, QEds::toText(e->dataType, it.value()));
            }
            if (m_pending.isEmpty())
                return finish(QString());
            writePending();
            finish(QString());
        });
    readAll();
}

// Suggests a name from the node and the product number in decimal: node 5 and product 0x10 give
// "node5-16.dcf". ".dcf" is added when the chosen name has no suffix.
void QObjectDictionaryPage::chooseExport()
{
    const QString suggested
        = QStringLiteral("node%1-%2.dcf").arg(m_node).arg(m_eds.deviceInfo().productNumber);
    QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export DCF"), suggested, tr("Device configuration files (*.dcf)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".dcf");
    // The callback runs after the reads, when the page may already be gone; the QPointer then
    // skips the message box. Only errors are shown.
    QPointer<QObjectDictionaryPage> self(this);
    exportDcf(fileName, [self](const QString &error) {
        if (self && !error.isEmpty())
            QOutsideTextView::message(self, QMessageBox::Critical, tr("Export DCF"), error);
    });
}

// Picks a file and runs importDcf; only an error is reported, guarded by a QPointer as in
// chooseExport.
void QObjectDictionaryPage::chooseImport()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Import DCF"), QString(),
        tr("Device configuration files (*.dcf *.DCF);;All files (*)"));
    if (fileName.isEmpty())
        return;
    QPointer<QObjectDictionaryPage> self(this);
    importDcf(fileName, [self](const QString &error) {
        if (self && !error.isEmpty())
            QOutsideTextView::message(self, QMessageBox::Critical, tr("Import DCF"), error);
    });
}

// Loads the chosen file only to check that it can be read, then registers it in QEdsLibrary for
// this product number. The page keeps its current description, and the message says the file is
// used from the next scan on.
void QObjectDictionaryPage::chooseAttach()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Device description"), QString(),
        tr("Device descriptions (*.eds *.EDS *.dcf *.DCF);;All files (*)"));
    if (fileName.isEmpty())
        return;
    QEdsFile eds;
    if (!eds.load(fileName)) {
        QOutsideTextView::message(this, QMessageBox::Critical, tr("Device description"),
            tr("Cannot read \"%1\": %2").arg(fileName, eds.errorString()));
        return;
    }
    QEdsLibrary::attach(m_eds.deviceInfo().productNumber, fileName);
    QOutsideTextView::message(this, QMessageBox::Information, tr("Device description"),
        tr("\"%1\" is used for product 0x%2 from the next scan on.")
            .arg(QFileInfo(fileName).fileName())
            .arg(m_eds.deviceInfo().productNumber, 0, 16));
}
