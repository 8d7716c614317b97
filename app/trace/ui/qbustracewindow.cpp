#include "trace/ui/qbustracewindow.h"

#include "trace/qbustracemodel.h"
#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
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
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QBusTraceWindow::QBusTraceWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new QBusTraceModel(this))
    , m_view(new QTableView(this))
    , m_nodeFilter(new QComboBox(this))
    , m_kindButton(new QToolButton(this))
    , m_kindMenu(new QMenu(this))
    , m_pause(new QPushButton(tr("Pause"), this))
    , m_search(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("busTrace"));
    setWindowTitle(tr("Bus trace"));
    resize(900, 520);

    m_nodeFilter->setObjectName(QStringLiteral("nodeFilter"));
    m_nodeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fillNodeFilter();

    m_kindButton->setObjectName(QStringLiteral("kindFilter"));
    m_kindButton->setText(tr("Kinds"));
    m_kindButton->setPopupMode(QToolButton::InstantPopup);
    m_kindButton->setMenu(m_kindMenu);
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
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_model->setPaused(paused);
        m_pause->setText(paused ? tr("Resume") : tr("Pause"));
        updateStatus();
    });

    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search (Enter: next, Shift+Enter: previous)"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::returnPressed, this,
        [this] { findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, m_search,
        [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
    auto *nextShortcut = new QShortcut(QKeySequence::FindNext, this);
    connect(nextShortcut, &QShortcut::activated, this, [this] { findNext(); });

    auto *save = new QPushButton(tr("Save as…"), this);
    save->setObjectName(QStringLiteral("saveAs"));
    save->setToolTip(tr("Saves the bus lines shown in candump -l format"));
    connect(save, &QPushButton::clicked, this, &QBusTraceWindow::saveAs);
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model->clear();
        updateStatus();
    });

    m_view->setObjectName(QStringLiteral("traceView"));
    m_view->setModel(m_model);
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
    m_view->setColumnWidth(QBusTraceModel::TimeColumn, digit * 16);
    // As wide as the longest direction word or the title, in the language shown.
    int direction = columns->fontMetrics().horizontalAdvance(
        m_model->headerData(QBusTraceModel::DirectionColumn, Qt::Horizontal, Qt::DisplayRole)
            .toString());
    for (const QString &word : {QBusTraceModel::tr("sent"), QBusTraceModel::tr("received")})
        direction = std::max(direction, m_view->fontMetrics().horizontalAdvance(word));
    m_view->setColumnWidth(QBusTraceModel::DirectionColumn, direction + digit * 3);
    m_view->setColumnWidth(QBusTraceModel::IdColumn, digit * 9);
    m_view->setColumnWidth(QBusTraceModel::DataColumn, digit * 24);

    connect(m_nodeFilter, qOverload<int>(&QComboBox::activated), this, [this](int) {
        m_model->setNodeFilter(m_nodeFilter->currentData().toInt());
        updateStatus();
    });
    connect(m_model, &QBusTraceModel::nodesSeenChanged, this, &QBusTraceWindow::fillNodeFilter);
    // Follow the newest line while the view is at its end: the user scrolling up stops it,
    // scrolling back to the end resumes it.
    QScrollBar *scroll = m_view->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
        [this, scroll](int value) { m_follow = value >= scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
        if (m_follow)
            scroll->setValue(maximum);
    });
    // Lines the ring drops leave from the top; a view that does not follow keeps its rows.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
        [this, scroll](const QModelIndex &, int first, int last) {
            if (!m_follow && first == 0)
                scroll->setValue(scroll->value() - (last - first + 1));
        });
    connect(m_model, &QBusTraceModel::linesAdded, this, &QBusTraceWindow::updateStatus);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_follow = true; });

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Node:"), this));
    bar->addWidget(m_nodeFilter);
    bar->addWidget(m_kindButton);
    bar->addWidget(m_pause);
    bar->addWidget(m_search, 1);
    bar->addWidget(save);
    bar->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    m_status->setObjectName(QStringLiteral("traceStatus"));
    updateStatus();
}

QBusTraceWindow::~QBusTraceWindow() = default;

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
    m_iface = name.isEmpty() ? QByteArrayLiteral("can0") : name;
}

QByteArray QBusTraceWindow::interfaceName() const
{
    return m_iface;
}

void QBusTraceWindow::appendLines(const QVector<QBusTraceLine> &lines)
{
    m_model->append(lines);
}

void QBusTraceWindow::fillNodeFilter()
{
    const int current = m_nodeFilter->count() ? m_nodeFilter->currentData().toInt() : -1;
    const QList<int> nodes = m_model->nodesSeen();
    m_nodeFilter->clear();
    m_nodeFilter->addItem(tr("All"), -1);
    for (int node : nodes)
        m_nodeFilter->addItem(QString::number(node), node);
    // A chosen node stays offered even when the trace was cleared.
    if (current >= 0 && m_nodeFilter->findData(current) < 0)
        m_nodeFilter->addItem(QString::number(current), current);
    m_nodeFilter->setCurrentIndex(qMax(0, m_nodeFilter->findData(current)));
}

void QBusTraceWindow::updateStatus()
{
    QString text = tr("%1 lines shown, %2 kept (at most %3)")
                       .arg(m_model->rowCount())
                       .arg(m_model->buffer().size())
                       .arg(m_model->buffer().capacity());
    if (const quint64 dropped = m_model->buffer().droppedCount())
        text += tr("; %1 older lines gone").arg(dropped);
    if (m_model->isPaused() || m_model->skippedCount())
        text += tr("; %1 lines not recorded while paused").arg(m_model->skippedCount());
    m_status->setText(text);
}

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
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The match stays in view while lines keep coming.
    m_follow = false;
    return true;
}

bool QBusTraceWindow::saveLog(const QString &fileName, QString *error)
{
    // Lines still gathered for the view belong in the file as well.
    m_model->flush();
    QCheckedSaveFile file(fileName);
    qint64 written = -1;
    if (file.open()) {
        written = m_model->writeCandumpLog(&file, m_iface);
        if (written < 0 || !file.commit())
            written = -1;
    }
    if (written < 0) {
        file.cancel();
        qCWarning(lcUi).noquote() << "bus trace: cannot save" << fileName << file.errorString();
        if (error)
            *error = file.message();
        return false;
    }
    qCInfo(lcUi).noquote() << "bus trace:" << written << "lines saved to" << fileName;
    return true;
}

void QBusTraceWindow::saveAs()
{
    QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save bus trace"), m_lastDir, tr("candump log (*.log);;All files (*)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".log");
    m_lastDir = QFileInfo(fileName).absolutePath();
    QString error;
    if (!saveLog(fileName, &error)) {
        QOutsideTextView::message(this, QMessageBox::Warning, tr("Error"),
            tr("%1 Choose another place and try again.").arg(error));
        return;
    }
    m_status->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(fileName)));
}
