/*
 * Builds the bus trace window: a bar of filters and file buttons over a table view of a
 * QBusTraceModel, with a source label for opened files and a status line. Live lines enter through
 * appendLines(), which copies received frames to an open recording and feeds the model only while
 * no file is shown. Opening a file replaces the model's contents through a QBusTraceReader and
 * keeps the window in file mode until showLive(). Saving writes the model's shown rows through a
 * QBusTraceFile, while recording writes each received frame as it arrives and flushes once a
 * second. The view follows the newest row until the user scrolls away or jumps to a search match.
 */
#include "trace/ui/qbustracewindow.h"

#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"
#include "trace/qbustracemodel.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Qt::Window makes this a top-level window while the parent still owns it.
QBusTraceWindow::QBusTraceWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new QBusTraceModel(this))
    , m_view(new QTableView(this))
    , m_nodeFilter(new QComboBox(this))
    , m_kindButton(new QToolButton(this))
    , m_kindMenu(new QMenu(this))
    , m_pause(new QPushButton(tr("Pause"), this))
    , m_live(new QPushButton(tr("Live bus"), this))
    , m_record(new QPushButton(tr("Record to file…"), this))
    , m_source(new QLabel(this))
    , m_search(new QLineEdit(this))
    , m_status(new QLabel(this))
    , m_recordFlush(new QTimer(this))
{
    setObjectName(QStringLiteral("busTrace"));
    setWindowTitle(tr("Bus trace"));
    resize(900, 520);

    // Both setup helpers fill the bar before it joins the layout; the source label sits between
    // bar and table and stays hidden until a file is shown.
    auto *bar = new QHBoxLayout;
    setupFilters(bar);
    setupFileButtons(bar);
    setupView();
    connectView();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_source);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    m_status->setObjectName(QStringLiteral("traceStatus"));
    // Filled once here, so the counts appear before any line arrives.
    updateStatus();
}

// Node and kind filters, pause and search, into the button bar.
void QBusTraceWindow::setupFilters(QHBoxLayout *bar)
{
    m_nodeFilter->setObjectName(QStringLiteral("nodeFilter"));
    m_nodeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The model has seen no node yet, so the box holds only All.
    fillNodeFilter();

    m_kindButton->setObjectName(QStringLiteral("kindFilter"));
    m_kindButton->setText(tr("Kinds"));
    m_kindButton->setPopupMode(QToolButton::InstantPopup);
    m_kindButton->setMenu(m_kindMenu);
    // One checkable action per kind, all checked to match the model, which starts with every kind
    // shown; each toggle rebuilds the model's rows, which resets the view.
    for (int k = 0; k < QBusTraceLine::KindCount; ++k) {
        const auto kind = QBusTraceLine::Kind(k);
        QAction *a = m_kindMenu->addAction(QBusTraceLine::kindName(kind));
        a->setCheckable(true);
        a->setChecked(true);
        a->setData(k);
        connect(a, &QAction::toggled, this, [this, kind](bool on) {
            m_model->setKindShown(kind, on);
            updateStatus();
        });
    }

    m_pause->setObjectName(QStringLiteral("pause"));
    m_pause->setCheckable(true);
    m_pause->setToolTip(tr("While paused, the trace records nothing"));
    // Pausing drops lines in the model only; appendLines() still passes them to a recording.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_model->setPaused(paused);
        m_pause->setText(paused ? tr("Resume") : tr("Pause"));
        updateStatus();
    });

    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search (Enter: next, Shift+Enter: previous)"));
    m_search->setClearButtonEnabled(true);
    // Enter searches forward and Shift+Enter backwards, read from the keyboard state when Enter
    // arrives.
    connect(m_search, &QLineEdit::returnPressed, this,
        [this] { findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    // Find puts the focus in the search field; Find Next searches forward from the current row.
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, m_search,
        [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
    auto *nextShortcut = new QShortcut(QKeySequence::FindNext, this);
    connect(nextShortcut, &QShortcut::activated, this, [this] { findNext(); });

    bar->addWidget(new QLabel(tr("Node:"), this));
    bar->addWidget(m_nodeFilter);
    bar->addWidget(m_kindButton);
    bar->addWidget(m_pause);
    bar->addWidget(m_search, 1);
}

// Open, back to the live bus, save, record and clear, into the button bar.
void QBusTraceWindow::setupFileButtons(QHBoxLayout *bar)
{
    auto *save = new QPushButton(tr("Save as…"), this);
    save->setObjectName(QStringLiteral("saveAs"));
    save->setToolTip(tr("Saves the bus lines shown in candump -l, ASC or TRC format"));
    connect(save, &QPushButton::clicked, this, &QBusTraceWindow::saveAs);
    auto *open = new QPushButton(tr("Open…"), this);
    open->setObjectName(QStringLiteral("open"));
    open->setToolTip(tr("Shows a saved trace (candump -l, ASC or TRC) in place of the live bus"));
    connect(open, &QPushButton::clicked, this, &QBusTraceWindow::open);
    m_live->setObjectName(QStringLiteral("live"));
    m_live->setToolTip(tr("Leaves the file and shows the live bus again"));
    m_live->hide();
    connect(m_live, &QPushButton::clicked, this, &QBusTraceWindow::showLive);
    m_record->setObjectName(QStringLiteral("record"));
    m_record->setCheckable(true);
    m_record->setToolTip(tr("Records every frame heard to a file until you stop it, also while "
                            "the view is paused or shows a file"));
    // Turned on, the click has already checked the button, so it is unchecked at once and only
    // startRecording() checks it after the file opens; a cancelled dialog or a failed open leaves
    // it off. Turned off, the recording is closed and a failure reported.
    connect(m_record, &QPushButton::clicked, this, [this](bool on) {
        if (!on) {
            QString error;
            if (!stopRecording(&error))
                reportRecordingFailure(error);
            return;
        }
        setRecordingChecked(false);
        QBusTraceFormat::Format format = QBusTraceFormat::CandumpLog;
        const QString fileName = askFileName(tr("Record bus trace to"), &format);
        if (fileName.isEmpty())
            return;
        QString error;
        if (!startRecording(fileName, format, &error))
            reportRecordingFailure(error);
    });
    // The recording reaches the disk every second, not only when a chunk is full.
    m_recordFlush->setInterval(1000);
    // A failed flush stops the recording and reports it; otherwise each tick refreshes the status
    // line, so its frame count rises while recording.
    connect(m_recordFlush, &QTimer::timeout, this, [this] {
        if (m_recording && !m_recording->flush()) {
            QString error;
            stopRecording(&error);
            reportRecordingFailure(error);
        }
        updateStatus();
    });
    m_source->setObjectName(QStringLiteral("traceSource"));
    // Plain text, so file names are never read as markup.
    m_source->setTextFormat(Qt::PlainText);
    m_source->setWordWrap(true);
    m_source->setFrameShape(QFrame::StyledPanel);
    m_source->setStyleSheet(QStringLiteral("QLabel { padding: 3px; }"));
    m_source->hide();
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clear"));
    // Clearing resets the view; a running recording goes on.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model->clear();
        updateStatus();
    });

    bar->addWidget(open);
    bar->addWidget(m_live);
    bar->addWidget(save);
    bar->addWidget(m_record);
    bar->addWidget(clear);
}

void QBusTraceWindow::setupView()
{
    m_view->setObjectName(QStringLiteral("traceView"));
    m_view->setModel(m_model);
    // A fixed-pitch font lines the hex bytes up under each other.
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setWordWrap(false);
    m_view->setShowGrid(false);
    m_view->setAlternatingRowColors(true);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights: a hundred thousand rows must not be measured.
    QHeaderView *rows = m_view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    rows->hide();
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    const int digit = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths count in digit widths: 16 for the 12 characters of "HH:mm:ss.zzz" plus three
    // microsecond digits, 9 for an 8-digit extended identifier, 24 for 8 bytes written as 23
    // characters.
    m_view->setColumnWidth(QBusTraceModel::TimeColumn, digit * 16);
    // As wide as the longest direction word or the title, in the language shown.
    int direction = columns->fontMetrics().horizontalAdvance(
        m_model->headerData(QBusTraceModel::DirectionColumn, Qt::Horizontal, Qt::DisplayRole)
            .toString());
    // The words are translated in the model's context, so they match what data() shows.
    for (const QString &word : {QBusTraceModel::tr("sent"), QBusTraceModel::tr("received")})
        direction = std::max(direction, m_view->fontMetrics().horizontalAdvance(word));
    m_view->setColumnWidth(QBusTraceModel::DirectionColumn, direction + digit * 3);
    m_view->setColumnWidth(QBusTraceModel::IdColumn, digit * 9);
    m_view->setColumnWidth(QBusTraceModel::DataColumn, digit * 24);
}

// The filters and the model drive the view; the view follows the newest line.
void QBusTraceWindow::connectView()
{
    // activated fires only on a user's choice, not when fillNodeFilter() refills the box, so a
    // refill never changes the model's filter.
    connect(m_nodeFilter, qOverload<int>(&QComboBox::activated), this, [this](int) {
        m_model->setNodeFilter(m_nodeFilter->currentData().toInt());
        updateStatus();
    });
    connect(m_model, &QBusTraceModel::nodesSeenChanged, this, &QBusTraceWindow::fillNodeFilter);
    // Follow the newest line while the view is at its end: the user scrolling up stops it,
    // scrolling back to the end resumes it.
    QScrollBar *scroll = m_view->verticalScrollBar();
    // m_follow holds whether the view sits at its end.
    connect(scroll, &QScrollBar::valueChanged, this,
        [this, scroll](int value) { m_follow = value >= scroll->maximum(); });
    // New rows raise the maximum; a following view jumps there, and valueChanged then keeps
    // m_follow true.
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
        if (m_follow)
            scroll->setValue(maximum);
    });
    // Lines the ring drops leave from the top; a view that does not follow keeps its rows.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // With per-item scrolling the value counts rows, so subtracting the removed rows keeps the
    // same lines on screen: value 500 with rows 0 to 299 removed becomes 200. flush() removes rows
    // only from the top, which first == 0 checks.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
        [this, scroll](const QModelIndex &, int first, int last) {
            if (!m_follow && first == 0)
                scroll->setValue(scroll->value() - (last - first + 1));
        });
    connect(m_model, &QBusTraceModel::linesAdded, this, &QBusTraceWindow::updateStatus);
    // A filter change, clear or opened file brings the view back to following the newest row.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_follow = true; });
}

// A failure to close can only be logged here.
QBusTraceWindow::~QBusTraceWindow()
{
    // A recording stopped by closing the window is kept.
    if (m_recording) {
        QString error;
        if (!stopRecording(&error))
            qCWarning(lcUi).noquote() << "bus trace: recording lost:" << error;
    }
}

QBusTraceModel *QBusTraceWindow::model() const
{
    return m_model;
}

QTableView *QBusTraceWindow::view() const
{
    return m_view;
}

void QBusTraceWindow::setInterfaceName(const QByteArray &name)
{
    // An empty name falls back to can0.
    m_iface = name.isEmpty() ? QByteArrayLiteral("can0") : name;
}

QByteArray QBusTraceWindow::interfaceName() const
{
    return m_iface;
}

// Recording happens before the model and whether or not the model is paused or shows a file. On
// the first failing line the recording is stopped and reported, and the rest of the batch is not
// recorded.
void QBusTraceWindow::appendLines(const QVector<QBusTraceLine> &lines)
{
    if (m_recording) {
        // The requests sent are in the trace as the bus echoed them.
        for (const QBusTraceLine &l : lines) {
            if (l.direction == QBusTraceLine::Received && !m_recording->append(l)) {
                QString error;
                stopRecording(&error);
                reportRecordingFailure(error);
                break;
            }
        }
    }
    // A file shown is not mixed with the live bus.
    if (m_shownFile.isEmpty())
        m_model->append(lines);
}

void QBusTraceWindow::fillNodeFilter()
{
    // The choice is read before the box is emptied; at the first call the box is empty and -1
    // (All) is assumed.
    const int current = m_nodeFilter->count() ? m_nodeFilter->currentData().toInt() : -1;
    const QList<int> nodes = m_model->nodesSeen();
    m_nodeFilter->clear();
    m_nodeFilter->addItem(tr("All"), -1);
    for (int node : nodes)
        m_nodeFilter->addItem(QString::number(node), node);
    // A chosen node stays offered even when the trace was cleared.
    if (current >= 0 && m_nodeFilter->findData(current) < 0)
        m_nodeFilter->addItem(QString::number(current), current);
    // findData(-1) finds All at index 0, and qMax turns a not-found -1 into that same index.
    m_nodeFilter->setCurrentIndex(qMax(0, m_nodeFilter->findData(current)));
}

void QBusTraceWindow::updateStatus()
{
    // Example: "250 lines shown, 1000 kept (at most 100000)". Dropped lines are counted from the
    // ring's first serial on and keep counting after Clear.
    QString text = tr("%1 lines shown, %2 kept (at most %3)")
                       .arg(m_model->rowCount())
                       .arg(m_model->buffer().size())
                       .arg(m_model->buffer().capacity());
    if (const quint64 dropped = m_model->buffer().droppedCount())
        text += tr("; %1 older lines gone").arg(dropped);
    // The paused count stays shown after resuming, until Clear resets it.
    if (m_model->isPaused() || m_model->skippedCount())
        text += tr("; %1 lines not recorded while paused").arg(m_model->skippedCount());
    if (m_recording)
        text += tr("; recording to %1: %2 frames")
                    .arg(QDir::toNativeSeparators(m_recording->fileName()))
                    .arg(m_recording->writer()->lineCount());
    m_status->setText(text);
}

// Starts one row past the current row (one before, backwards) and wraps at either end; with no
// current row it starts at row 0. False on an empty search or no match, the latter shown in the
// status line until it is next refreshed.
bool QBusTraceWindow::findNext(bool backwards)
{
    const QString text = m_search->text().trimmed();
    if (text.isEmpty())
        return false;
    const QModelIndex current = m_view->currentIndex();
    int from = current.isValid() ? current.row() + (backwards ? -1 : 1) : 0;
    if (from < 0)
        from = m_model->rowCount() - 1;
    if (from >= m_model->rowCount())
        from = 0;
    const int row = m_model->findRow(text, from, backwards);
    if (row < 0) {
        m_status->setText(tr("\"%1\" not found").arg(text));
        return false;
    }
    const QModelIndex index = m_model->index(row, QBusTraceModel::DecodedColumn);
    m_view->setCurrentIndex(index);
    // scrollTo can move the scroll bar to its end, which sets m_follow through valueChanged, so
    // m_follow is cleared after it, not before.
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The match stays in view while lines keep coming.
    m_follow = false;
    return true;
}

bool QBusTraceWindow::saveLog(
    const QString &fileName, QBusTraceFormat::Format format, QString *error)
{
    // Lines still gathered for the view belong in the file as well.
    m_model->flush();
    QBusTraceFile file;
    qint64 written = -1;
    if (file.open(fileName, format)) {
        if (format == QBusTraceFormat::CandumpLog && m_shownFile.isEmpty())
            file.writer()->setInterfaceName(m_iface);
        // A live trace writes only received lines, as the sent requests are also heard back; a
        // shown file writes every shown line whatever its direction.
        written = m_model->write(file.writer(), m_shownFile.isEmpty());
        // Closed also after a failed write: the file's check then gives the reason.
        if (!file.close())
            written = -1;
    }
    // written stays -1 when the file does not open, so open, write and close failures all end here
    // and cancel the file.
    if (written < 0) {
        file.cancel();
        qCWarning(lcUi).noquote() << "bus trace: cannot save" << fileName << file.errorString();
        if (error)
            *error = file.errorString();
        return false;
    }
    qCInfo(lcUi).noquote() << "bus trace:" << written << "lines saved to" << fileName << "as"
                           << QBusTraceFormat::name(format);
    return true;
}

bool QBusTraceWindow::saveLog(const QString &fileName, QString *error)
{
    // candump -l is the starting format, which fromFileName() may replace from the name's suffix.
    QBusTraceFormat::Format format = QBusTraceFormat::CandumpLog;
    QBusTraceFormat::fromFileName(fileName, &format);
    return saveLog(fileName, format, error);
}

QString QBusTraceWindow::askFileName(const QString &title, QBusTraceFormat::Format *format)
{
    QStringList filters;
    // The filters follow the Format enum's order, so a filter's index is its format and *format
    // picks the filter offered first.
    for (int f = 0; f < QBusTraceFormat::FormatCount; ++f)
        filters << QBusTraceFormat::filter(QBusTraceFormat::Format(f));
    QString selected = filters.value(int(*format));
    QString fileName = QFileDialog::getSaveFileName(
        this, title, m_lastDir, filters.join(QStringLiteral(";;")), &selected);
    if (fileName.isEmpty())
        return QString();
    // The filter chosen says the format, unless the name's suffix says another one.
    *format = QBusTraceFormat::Format(qMax(0, filters.indexOf(selected)));
    // A name without any suffix gets the chosen format's suffix; a name with a suffix
    // fromFileName() does not know is kept as typed and written in the filter's format.
    if (!QBusTraceFormat::fromFileName(fileName, format) && QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + QBusTraceFormat::suffix(*format);
    m_lastDir = QFileInfo(fileName).absolutePath();
    return fileName;
}

void QBusTraceWindow::saveAs()
{
    QBusTraceFormat::Format format = QBusTraceFormat::CandumpLog;
    const QString fileName = askFileName(tr("Save bus trace"), &format);
    if (fileName.isEmpty())
        return;
    QString error;
    // On failure the dialog asks for another place; on success the status line names the file
    // until it is next refreshed.
    if (!saveLog(fileName, format, &error)) {
        QOutsideTextView::message(this, QMessageBox::Warning, tr("Error"),
            tr("%1 Choose another place and try again.").arg(error));
        return;
    }
    m_status->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(fileName)));
}

bool QBusTraceWindow::openLog(const QString &fileName, QString *error)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    // Every failure passes through here, which logs it and sets *error.
    auto fail = [&](const QString &text) {
        qCWarning(lcUi).noquote() << "bus trace: cannot open" << fileName << text;
        if (error)
            *error = text;
        return false;
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("Cannot open \"%1\": %2.").arg(shown, file.errorString()));
    // The lines say the format; only a file without any falls back on its suffix.
    QBusTraceFormat::Format format = QBusTraceFormat::CandumpLog;
    // peek() reads without consuming, so the reader still starts at the first byte.
    const QByteArray head = file.peek(QBusTraceReader::MaxLineLength);
    // The content decides the format; the suffix decides only when the head is blank, so an empty
    // file with a known suffix opens as an empty trace, while unrecognised content fails whatever
    // the suffix.
    if (!QBusTraceFormat::detect(head, &format)
        && (!head.trimmed().isEmpty() || !QBusTraceFormat::fromFileName(fileName, &format)))
        return fail(tr("\"%1\" is no bus trace in candump -l, ASC or TRC format.").arg(shown));
    QBusTraceReader reader(format, &file);
    m_model->flush();
    const qint64 frames = m_model->readFrom(&reader);
    // readFrom() has already replaced the live lines, so a read error leaves the window in live
    // mode with an empty trace.
    if (!reader.errorString().isEmpty()) {
        m_model->clear();
        showLive();
        return fail(tr("Cannot read \"%1\": %2").arg(shown, reader.errorString()));
    }
    // From here on appendLines() no longer feeds the model.
    m_shownFile = fileName;
    const QString name = QString::fromLatin1(QBusTraceFormat::name(format));
    // The view shows times of day: the file's date is said here.
    QString text = m_model->buffer().size()
        ? tr("File %1 (%2): %3 frames from %4, not the live bus.")
              .arg(shown, name)
              .arg(frames)
              .arg(QDateTime::fromMSecsSinceEpoch(m_model->buffer().at(0).timeUs / 1000)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        : tr("File %1 (%2): %3 frames, not the live bus.").arg(shown, name).arg(frames);
    if (reader.skippedLines())
        text += QLatin1Char(' ')
            + tr("%1 lines that are no classic CAN frame were left out.")
                  .arg(reader.skippedLines());
    // frames counts every frame read, while the date is that of the oldest frame kept, which is
    // the file's first only when the file fits in the ring.
    m_source->setText(text);
    m_source->setToolTip(shown);
    m_source->show();
    m_live->show();
    // Pausing only affects lines appended live, and those do not reach the model while a file is
    // shown.
    m_pause->setEnabled(false);
    qCInfo(lcUi).noquote() << "bus trace:" << frames << "frames read from" << fileName << "as"
                           << QBusTraceFormat::name(format) << "," << reader.skippedLines()
                           << "lines skipped";
    updateStatus();
    return true;
}

void QBusTraceWindow::open()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open bus trace"), m_lastDir, tr("Bus traces (*.log *.asc *.trc);;All files (*)"));
    if (fileName.isEmpty())
        return;
    // The folder is remembered even when opening fails, so the next dialog starts there.
    m_lastDir = QFileInfo(fileName).absolutePath();
    QString error;
    if (!openLog(fileName, &error))
        QOutsideTextView::message(this, QMessageBox::Warning, tr("Error"), error);
}

void QBusTraceWindow::showLive()
{
    // The model is cleared only when a file was shown, so calling this in live mode keeps the live
    // lines.
    if (!m_shownFile.isEmpty())
        m_model->clear();
    m_shownFile.clear();
    m_source->hide();
    m_live->hide();
    m_pause->setEnabled(true);
    updateStatus();
}

bool QBusTraceWindow::startRecording(
    const QString &fileName, QBusTraceFormat::Format format, QString *error)
{
    // A running recording is closed first; its error, if any, is not reported.
    if (m_recording)
        stopRecording();
    auto file = std::make_unique<QBusTraceFile>();
    if (!file->open(fileName, format)) {
        if (error)
            *error = file->errorString();
        return false;
    }
    if (format == QBusTraceFormat::CandumpLog)
        file->writer()->setInterfaceName(m_iface);
    m_recording = std::move(file);
    m_recordFlush->start();
    setRecordingChecked(true);
    qCInfo(lcUi).noquote() << "bus trace: recording to" << fileName << "as"
                           << QBusTraceFormat::name(format);
    updateStatus();
    return true;
}

bool QBusTraceWindow::stopRecording(QString *error)
{
    if (!m_recording)
        return true;
    // Moving the file out first empties m_recording before close, so appendLines() and the flush
    // timer stop using it even when closing fails; the file object is destroyed on return.
    const std::unique_ptr<QBusTraceFile> file = std::move(m_recording);
    m_recordFlush->stop();
    setRecordingChecked(false);
    // The count is read before the file is closed.
    const qint64 frames = file->writer() ? file->writer()->lineCount() : 0;
    const bool ok = file->close();
    if (!ok && error)
        *error = file->errorString();
    if (ok) {
        qCInfo(lcUi).noquote() << "bus trace: recorded" << frames << "frames to"
                               << file->fileName();
        // This message stays until the next updateStatus() replaces it.
        m_status->setText(tr("Recorded %1 frames to %2")
                              .arg(frames)
                              .arg(QDir::toNativeSeparators(file->fileName())));
    } else {
        qCWarning(lcUi).noquote() << "bus trace: recording failed:" << file->errorString();
        updateStatus();
    }
    return ok;
}

bool QBusTraceWindow::isRecording() const
{
    return bool(m_recording);
}

void QBusTraceWindow::setRecordingChecked(bool on)
{
    // Signals are blocked, so a state set from code reaches no connected slot as a user's toggle.
    const QSignalBlocker block(m_record);
    m_record->setChecked(on);
    m_record->setText(on ? tr("Stop recording") : tr("Record to file…"));
}

void QBusTraceWindow::reportRecordingFailure(const QString &error)
{
    QOutsideTextView::message(
        this, QMessageBox::Warning, tr("Error"), tr("The recording stopped. %1").arg(error));
}
