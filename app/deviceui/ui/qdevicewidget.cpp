/*
 * Builds one device page from a parsed description, keeps the user's unwritten edits, sends them
 * to the module and loads or saves calibration files. buildFromDescription() turns the description
 * into the records in d->params and gives each shown record a widget, placed in folder group
 * boxes, named group boxes or grid cells. names() must run before address(), setParameterValue()
 * and writeData() can find a parameter, since they use only nameIndex. Module values come in
 * through setParameterValue(), which sets "oldValue" and raises showingModuleValue so the edit
 * slots ignore them. User edits go into curchange; writeData() emits writed(), and
 * setWriteResult() settles each write.
 */
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewidget_p.h"
#include "deviceui/ui/uilogging.h"

#include "deviceui/qcalibrationmath.h"
#include "deviceui/qdescriptiontext.h"
#include "deviceui/qoutsidetext.h"
#include "deviceui/qproductcatalog.h"
#include "deviceui/qsdovalue.h"
#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qexcelexport.h"
#include "deviceui/ui/qinputwidget.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// Store key of the service password read by isServicePassword().
const char ServicePasswordPath[] = "/settings/service/password";

// SectionSkipEmpty ignores a trailing slash: "a/b/" gives "b", and "" gives "".
QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// The signature must be in normalized form, such as "valueChanged(int)", or the lookup fails.
bool hasSignal(const QObject *obj, const char *signature)
{
    return obj->metaObject()->indexOfSignal(signature) >= 0;
}

bool hasProperty(const QObject *obj, const char *name)
{
    return obj->metaObject()->indexOfProperty(name) >= 0;
}

// setProperty() on an undeclared name would add a dynamic property instead, so only properties the
// class declares are set.
void setIfPresent(QObject *obj, const char *name, const QVariant &value)
{
    if (hasProperty(obj, name))
        obj->setProperty(name, value);
}

// Store node for a parameter before anything was read: a default of its type.
QVariant defaultValue(int type)
{
    // Type ids of zero or below, Void and custom types at or above User give an invalid QVariant.
    // Any other id builds a default value of that type: Int gives 0.
    if (type <= 0 || type >= QMetaType::User || type == QMetaType::Void)
        return QVariant();
    return QVariant(type, nullptr);
}

// Rows and columns beyond anything a description can fill count as absent, so
// that a stray number cannot make a grid allocate millions of cells.
constexpr int MaxGridPosition = 4096;

// Negative values pass through unchanged, so -1 already means absent. Example: 5000 gives -1, and
// place() then treats the position as unset.
int gridPosition(int value)
{
    return value <= MaxGridPosition ? value : -1;
}

QString capitalized(const QString &text)
{
    // "inputs" gives "Inputs"; an empty text stays empty.
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// A value equal to another one the way an editor shows it: numbers by value (1 and 1.0, and
// doubles within rounding), everything else by its text.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // An invalid side never matches, so an editor that was never read from the module always
    // counts as changed.
    if (!a.isValid() || !b.isValid())
        return false;
    bool numberA = false;
    bool numberB = false;
    const double x = a.toDouble(&numberA);
    const double y = b.toDouble(&numberB);
    if (numberA && numberB)
        return qFuzzyCompare(1.0 + x, 1.0 + y);
    // Texts that do not parse as numbers are compared as text, so "abc" and "abc" match.
    return a.toString() == b.toString();
}

} // namespace

QDeviceWidgetPrivate::QDeviceWidgetPrivate(QDeviceWidget *q)
    : q_ptr(q)
{ }

QDeviceWidgetPrivate::~QDeviceWidgetPrivate() = default;

QString QDeviceWidgetPrivate::pageType() const
{
    Q_Q(const QDeviceWidget);
    // Read from the page's dynamic "type" property; "ai" and "ao" are the page types tested
    // elsewhere in this file.
    return q->property("type").toString();
}

uint QDeviceWidgetPrivate::productCode() const
{
    Q_Q(const QDeviceWidget);
    // Surrounding spaces are trimmed; text that is not a number gives 0.
    return q->property("productCode").toString().trimmed().toUInt();
}

// Walks from the object up through its parents until the page itself, so an object that sits under
// a record's widget still finds that record. Returns -1 for objects outside any record.
int QDeviceWidgetPrivate::recordOf(const QObject *obj) const
{
    Q_Q(const QDeviceWidget);
    for (; obj && obj != q; obj = obj->parent()) {
        for (int i = 0; i < params.size(); ++i) {
            if (params.at(i).widget && params.at(i).widget == obj)
                return i;
        }
    }
    return -1;
}

int QDeviceWidgetPrivate::recordByName(const QString &name) const
{
    // nameIndex is filled only by names(); the scan by object name below keeps lookups working
    // before names() has run.
    const auto it = nameIndex.constFind(name);
    if (it != nameIndex.constEnd())
        return *it;
    for (int i = 0; i < params.size(); ++i) {
        if (params.at(i).widget && params.at(i).widget->objectName() == name)
            return i;
    }
    return -1;
}

QLayout *QDeviceWidgetPrivate::ensureLayout(QWidget *container) const
{
    // An existing layout of any kind is kept; only a container with no layout gets a grid.
    if (!container->layout())
        new QGridLayout(container);
    return container->layout();
}

// Walks the folders of a record's path: an existing widget of that name is the
// container; the first unknown folder means the page; later unknown folders
// become nested group boxes.
QWidget *QDeviceWidgetPrivate::containerFor(const ParamType &record, const QStringList &parts)
{
    Q_Q(QDeviceWidget);
    QWidget *container = nullptr;
    // The last part is the parameter's own name, so the loop visits only the folders before it.
    // Example: "service/cal/c0_p1" uses the page for "service" when no widget has that name, then
    // adds a group box titled "Cal" on the page for "cal".
    for (int k = 0; k + 1 < parts.size(); ++k) {
        const QString &folder = parts.at(k);
        // findChild() searches the whole page, so any widget with the folder's object name is
        // reused, including boxes made by an earlier build.
        if (QWidget *found = q->findChild<QWidget *>(folder)) {
            container = found;
            continue;
        }
        if (!container) {
            container = q;
            continue;
        }
        QLayout *parentLayout = ensureLayout(container);
        auto *box = new QGroupBox(DescriptionText::translated(capitalized(folder)), container);
        box->setObjectName(folder);
        new QGridLayout(box);
        box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        // The new box takes the grid cell given by the row and column of the record that first
        // needs it.
        place(parentLayout, box, record);
        container = box;
    }
    // A name with one part, or folders that are all unknown, places the record directly on the
    // page.
    return container ? container : q;
}

QGroupBox *QDeviceWidgetPrivate::groupBoxFor(const ParamType &record)
{
    Q_Q(QDeviceWidget);
    // Boxes are found by object name, so every record of a group shares one box, including across
    // rebuilds.
    if (auto *box = q->findChild<QGroupBox *>(record.group))
        return box;
    // The title is translated here, while the object name keeps the untranslated group, which
    // stays the lookup key.
    auto *box = new QGroupBox(DescriptionText::translated(record.group), q);
    box->setObjectName(record.group);
    new QGridLayout(box);
    // Top-aligned: a box beside a taller one keeps its rows together.
    if (auto *grid = qobject_cast<QGridLayout *>(ensureLayout(q)))
        grid->addWidget(box, 0, record.dataType == LiveParams ? 0 : 1, Qt::AlignTop);
    else
        q->layout()->addWidget(box);
    return box;
}

// Form layouts append a row and other layouts append; only grids use the record's row and column.
void QDeviceWidgetPrivate::place(QLayout *layout, QWidget *widget, const ParamType &record) const
{
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->addRow(widget);
        return;
    }
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        // A row label or column label adds one, leaving row 0 and column 0 free for the headers
        // made by addTableHeaders(). Example: row 2, column 3 with both labels goes to cell (3,
        // 4).
        int row = gridPosition(record.row) + (record.rowLabel.isEmpty() ? 0 : 1);
        int column = gridPosition(record.column) + (record.columnLabel.isEmpty() ? 0 : 1);
        // With no column, the record goes to column 0 and, if it has no row either, to the next
        // free row. With a column but no row, it goes to row 0.
        if (column < 0) {
            column = 0;
            if (row < 0)
                row = grid->rowCount();
        } else if (row < 0) {
            row = 0;
        }
        grid->addWidget(widget, row, column);
        return;
    }
    layout->addWidget(widget);
}

void QDeviceWidgetPrivate::addTableHeaders(QLayout *layout, const ParamType &record) const
{
    auto *grid = qobject_cast<QGridLayout *>(layout);
    if (!grid)
        return;
    // A header of "_" shows one space, so the header cell is taken but shows no text.
    auto shown = [](const QString &text) {
        return text == QLatin1String("_") ? QStringLiteral(" ") : text;
    };
    auto *parent = grid->parentWidget();
    const int row = gridPosition(record.row);
    const int column = gridPosition(record.column);
    // Headers are added only to empty cells, so the first record of each row or column creates its
    // header and later ones reuse it.
    if (!record.rowLabel.isEmpty() && row >= 0 && !grid->itemAtPosition(row + 1, 0))
        grid->addWidget(new QLabel(shown(record.rowLabel), parent), row + 1, 0);
    if (!record.columnLabel.isEmpty() && column >= 0 && !grid->itemAtPosition(0, column + 1)) {
        auto *header = new QLabel(shown(record.columnLabel), parent);
        // Neighbouring headers wider than their cells must not run together.
        header->setContentsMargins(3, 0, 3, 0);
        grid->addWidget(header, 0, column + 1, Qt::AlignCenter);
    }
}

// The labelled editors of one grid column get labels of one width, so that their
// editors start (and end) at the same place whatever the label texts.
void QDeviceWidgetPrivate::alignLabels()
{
    Q_Q(QDeviceWidget);
    // Every grid on the page is handled separately, including the grids of group boxes, and only
    // QInputWidget items with a label are counted.
    for (QGridLayout *grid : q->findChildren<QGridLayout *>()) {
        QHash<int, QList<QLabel *>> columns;
        for (int i = 0; i < grid->count(); ++i) {
            auto *input = qobject_cast<QInputWidget *>(grid->itemAt(i)->widget());
            if (!input || !input->label())
                continue;
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            columns[column] << input->label();
        }
        for (const QList<QLabel *> &labels : qAsConst(columns)) {
            // The widest size hint wins: labels of 60 and 90 pixels both become 90 wide, and the
            // fixed horizontal policy keeps the layout from stretching them.
            int width = 0;
            for (QLabel *label : labels)
                width = qMax(width, label->sizeHint().width());
            for (QLabel *label : labels) {
                label->setFixedWidth(width);
                label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
            }
        }
    }
}

// A point of a current output changed: derive gain and offset from the low (0)
// and high (1) point, in DAC codes.
void QDeviceWidgetPrivate::pointChange(QObject *sender, const QString &name, double value)
{
    Q_Q(QDeviceWidget);
    const bool high = CalibrationMath::isHighPoint(name);
    const QString partnerName = CalibrationMath::partnerPoint(name);
    const int partnerAt = recordByName(partnerName);
    QWidget *partner = partnerAt >= 0 ? params.at(partnerAt).widget.data() : nullptr;
    // Without a record of that name, any double spin box on the page with the partner's name
    // serves as the partner.
    if (!partner)
        partner = q->findChild<QDoubleSpinBox *>(partnerName);

    // A side with no partner editor uses the CalibrationMath missing-point value, so the
    // coefficients are still computed from one point.
    double low = high ? CalibrationMath::MissingLowPoint : value;
    double top = high ? value : CalibrationMath::MissingHighPoint;
    if (partner) {
        const double other = QCalibrationFile::editorValue(partner).toDouble();
        (high ? low : top) = other;
    }
    const CalibrationMath::PointCoefficients pair = CalibrationMath::pointCoefficients(low, top);

    const QString lowName = high ? partnerName : name;
    const QString highName = high ? name : partnerName;
    QList<QWidget *> editors;
    if (auto *w = qobject_cast<QWidget *>(sender))
        editors << w;
    if (partner)
        editors << partner;
    if (pair.valid) {
        for (QWidget *e : editors)
            e->setStyleSheet(QStringLiteral("background-color: white"));
        // The pending map holds the coefficients and not the points: the gain under the low
        // point's name and the offset under the high point's name.
        curchange.insert(lowName, pair.gain);
        curchange.insert(highName, pair.offset);
    } else {
        // Unusable points are only marked red; curchange keeps whatever it held for these names
        // before.
        for (QWidget *e : editors)
            e->setStyleSheet(QStringLiteral("background-color: red"));
    }
}

QDeviceWidget::QDeviceWidget(QWidget *parent)
    : QWidget(parent)
    , d_ptr(new QDeviceWidgetPrivate(this))
{
    // The push button style comes from the resource and is applied only when it could be read.
    const QByteArray style = readCompactText(QStringLiteral(":/css/PushButtonStyle"));
    if (!style.isEmpty())
        setStyleSheet(QString::fromUtf8(style));
    // The page starts with a grid, so ensureLayout(), groupBoxFor() and addModeSelector() find
    // one.
    new QGridLayout(this);
}

QDeviceWidget::~QDeviceWidget() = default;

// Must be set before buildFromDescription(), which reads the session once to decide which buttons
// stay enabled.
void QDeviceWidget::setSessionCredentials(const QString &username, const QString &password)
{
    Q_D(QDeviceWidget);
    d->username = username;
    d->password = password;
}

QString QDeviceWidget::sessionUsername() const
{
    return d_func()->username;
}

bool QDeviceWidget::isServicePassword(const QString &password)
{
    const QVariant stored
        = QPropertyService::instance()->readProperty(QLatin1String(ServicePasswordPath));
    // An unquoted INI value with a comma reads back as a list.
    const QString expected = stored.userType() == QMetaType::QStringList
        ? stored.toStringList().join(QLatin1Char(','))
        : stored.toString();
    return !expected.isEmpty() && password == expected;
}

bool QDeviceWidget::isServiceCredentials(const QString &username, const QString &password)
{
    // The service account name is fixed; the password comes from the property store.
    return username == QLatin1String("user") && isServicePassword(password);
}

bool QDeviceWidget::isServiceSession() const
{
    Q_D(const QDeviceWidget);
    return isServiceCredentials(d->username, d->password);
}

QObject *QDeviceWidget::engine() const
{
    return d_func()->engine;
}

void QDeviceWidget::setEngine(QObject *engine)
{
    d_func()->engine = engine;
}

// Order matters: addReserveBox() needs the mode box made by addModeSelector(), and its initial
// state depends on the voltage box. Returns the voltage box, or null for products without a mode
// selector.
QCheckBox *QDeviceWidget::setupPage(
    QObject *engine, const QVariantMap &description, bool voltageVerification, int currentMode)
{
    Q_D(QDeviceWidget);
    setEngine(engine);
    addModeSelector(engine, voltageVerification);
    addReserveBox(currentMode);
    buildFromDescription(description);
    return d->voltageBox;
}

QCheckBox *QDeviceWidget::addModeSelector(QObject *engine, bool voltageVerification)
{
    Q_D(QDeviceWidget);
    // Products without a mode selector get no box and no engine set here; setupPage() has already
    // set the engine.
    if (!ProductCatalog::hasModeSelector(property("productCode").toString()))
        return nullptr;
    d->engine = engine;
    // A second call updates the engine but reuses the existing boxes.
    if (d->voltageBox)
        return d->voltageBox;

    d->modeBox = new QGroupBox(tr("Mode selector"), this);
    d->modeBox->setAlignment(Qt::AlignLeft);
    d->modeLayout = new QVBoxLayout(d->modeBox);
    d->voltageBox = new QCheckBox(tr("Enable verification by voltage"), d->modeBox);
    // The voltage box starts disabled; it keeps the ticked state passed in.
    d->voltageBox->setEnabled(false);
    d->voltageBox->setChecked(voltageVerification);
    d->modeLayout->addWidget(d->voltageBox);
    connect(d->voltageBox.data(), &QCheckBox::stateChanged, this,
        &QDeviceWidget::useVoltageVerification);
    // The mode box sits in row 1, column 0, below the page's top cell.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(d->modeBox, 1, 0);
    else
        layout()->addWidget(d->modeBox);
    return d->voltageBox;
}

QCheckBox *QDeviceWidget::addReserveBox(int currentMode)
{
    Q_D(QDeviceWidget);
    // Without a mode box there is nowhere to put the reserve box, so it is not made.
    if (!d->modeBox)
        return nullptr;
    if (d->reserveBox)
        return d->reserveBox;
    d->reserveBox = new QCheckBox(tr("Enable reserve operating mode"), d->modeBox);
    // Verification by voltage switches reserve mode off: the reserve box shows it unticked
    // and cannot be used meanwhile.
    const bool voltage = d->voltageBox && d->voltageBox->isChecked();
    d->reserveBox->setEnabled(!voltage);
    // Example: mode 1 with voltage verification off starts ticked; with voltage verification on,
    // it starts unticked and disabled whatever the mode.
    d->reserveBox->setChecked(!voltage && currentMode == 1);
    d->modeLayout->addWidget(d->reserveBox);
    connect(d->reserveBox.data(), &QCheckBox::stateChanged, this,
        &QDeviceWidget::useReserveVerification);
    return d->reserveBox;
}

void QDeviceWidget::buildFromDescription(const QVariantMap &description)
{
    Q_D(QDeviceWidget);
    // A rebuild first deletes the editors of the previous build; boxes found by name are reused.
    if (!d->params.isEmpty())
        dropEditors();

    // Read once, so the session must be set before the page is built.
    const bool serviceSession = isServiceSession();
    const QString pageType = d->pageType();
    const QString devicePath = property("devicePath").toString();
    QAbstractPropertyService *store = QPropertyService::instance();

    d->params = QParamData::parse(description, QString());
    // The description's texts in the user interface's language (the group stays the key of its
    // box; its title is translated where the box is made).
    for (ParamType &record : d->params) {
        record.label = DescriptionText::translated(record.label);
        record.rowLabel = DescriptionText::translated(record.rowLabel);
        record.columnLabel = DescriptionText::translated(record.columnLabel);
    }
    QLayout *pageLayout = d->ensureLayout(this);

    // The loop works on references, since each record keeps the widget made for it.
    for (ParamType &record : d->params) {
        const QStringList parts = record.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        // Every record, hidden or not, gets a store node under the device path, holding a default
        // of its type until the first read.
        if (!devicePath.isEmpty())
            store->writeProperty(devicePath + QLatin1Char('/') + parts.join(QLatin1Char('/')),
                defaultValue(record.type));
        // Hidden records have a store node but no widget, so editor() returns null for them.
        if (record.hide)
            continue;

        QWidget *container = d->containerFor(record, parts);
        const QString name = parts.last();

        // A list record with a row label shows the row label in place of its own label.
        QString text = record.label.isEmpty() ? name : record.label;
        if (record.list && !record.rowLabel.isEmpty())
            text = record.rowLabel;

        // showType, when set, chooses the editor; the record's own type still decides how its
        // value is encoded.
        const int editorType = record.showType ? record.showType : record.type;
        QWidget *editor = nullptr;
        switch (editorType) {
        case QMetaType::Bool:
            editor = new QCheckBox;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            editor = new QSpinBox;
            break;
        case QMetaType::Float:
            editor = new QDoubleSpinBox;
            break;
        case QParamData::ButtonType: {
            auto *button = new QPushButton(record.rowLabel);
            // A button whose row label is "_" gets a maximum width of zero.
            if (record.rowLabel == QLatin1String("_"))
                button->setMaximumWidth(0);
            editor = button;
            break;
        }
        // Other types get no editor: a plain record still gets a labelled QInputWidget, while a
        // table record of the bare kind ends up with no widget and is skipped.
        default:
            break;
        }

        QVariant minimum;
        QVariant maximum;
        if (editor && QCalibrationFilePlan::editorRange(editorType, &minimum, &maximum)) {
            editor->setProperty("minimum", minimum);
            editor->setProperty("maximum", maximum);
        }

        QWidget *wrapper = nullptr;
        // Table cells have no label of their own; their headers come from addTableHeaders().
        if (record.table) {
            if (record.dataType == LiveParams) {
                auto *input = new QInputWidget(editor, QString(), container);
                input->setRealValue(true);
                input->setDecimals(4);
                wrapper = input;
            } else if (record.externally) {
                auto *input = new QInputWidget(editor, QString(), container);
                input->setExternally(true);
                connect(input, &QInputWidget::externallyed, this, &QDeviceWidget::externallyValue);
                wrapper = input;
            } else {
                wrapper = editor;
                if (editor) {
                    editor->setParent(container);
                    // Only editors that declare "decimals", the double spin boxes here, get five
                    // decimals.
                    setIfPresent(editor, "decimals", 5);
                }
            }
        } else {
            auto *input = new QInputWidget(editor, text, container);
            // A gap between the label and its editor (widths: alignLabels()).
            if (QLabel *label = input->label())
                label->setContentsMargins(0, 0, 6, 0);
            wrapper = input;
        }
        if (!wrapper)
            continue;

        // These properties travel with the wrapper; valueChangeBool() reads "pack" and "row" back
        // from the sender.
        wrapper->setObjectName(name);
        wrapper->setProperty("subindex", record.subindex);
        wrapper->setProperty("row", record.row);
        wrapper->setProperty("type", record.type);
        wrapper->setProperty("showType", record.showType);
        wrapper->setProperty("readOnly", record.readOnly);
        wrapper->setProperty("dc", record.dc);
        wrapper->setProperty("ac", record.ac);
        wrapper->setProperty("dcRange", record.dcRange);
        wrapper->setProperty("acRange", record.acRange);
        wrapper->setProperty("pack", record.pack);
        wrapper->property("updateRange");

        // Read-only editors ignore the mouse and never take focus, so only module values change
        // them.
        if (record.readOnly) {
            if (editor) {
                editor->setAttribute(Qt::WA_TransparentForMouseEvents);
                editor->setFocusPolicy(Qt::NoFocus);
            }
            setIfPresent(wrapper, "buttonSymbols", int(QAbstractSpinBox::NoButtons));
        } else if (qobject_cast<QSpinBox *>(editor)) {
            if (hasSignal(wrapper, "valueChanged(int)"))
                connect(wrapper, SIGNAL(valueChanged(int)), this, SLOT(valueChange(int)));
        } else if (qobject_cast<QDoubleSpinBox *>(editor)) {
            if (hasSignal(wrapper, "valueChanged(double)"))
                connect(wrapper, SIGNAL(valueChanged(double)), this, SLOT(valueChange(double)));
        } else if (qobject_cast<QCheckBox *>(editor)) {
            if (hasSignal(wrapper, "valueChanged(int)"))
                connect(wrapper, SIGNAL(valueChanged(int)), this, SLOT(valueChangeBool(int)));
        } else if (auto *button = qobject_cast<QPushButton *>(editor)) {
            connect(button, &QPushButton::clicked, this, &QDeviceWidget::buttonCLicked);
        }

        if (auto *point = qobject_cast<QDoubleSpinBox *>(editor)) {
            double minimum = 0;
            double maximum = 0;
            if (!record.readOnly && CalibrationMath::pointEditorRange(text, &minimum, &maximum)) {
                // Clamping to the new range is no change by the user.
                const QSignalBlocker blocker(point);
                point->setRange(minimum, maximum);
                point->setSingleStep(CalibrationMath::PointEditorStep);
                // A step of 0.001 needs three decimals to show at all.
                if (point->decimals() < 3)
                    point->setDecimals(3);
            }
        }

        // In a service session every button is disabled except on "ao" pages, where only buttons
        // whose text has neither "cal" nor "res" stay usable. Other sessions leave every button
        // enabled.
        if (auto *button = qobject_cast<QPushButton *>(editor)) {
            if (serviceSession) {
                const bool allowed = pageType == QLatin1String("ao")
                    && !button->text().contains(QLatin1String("cal"))
                    && !button->text().contains(QLatin1String("res"));
                if (!allowed)
                    button->setEnabled(false);
            }
        }

        setIfPresent(wrapper, "alignment", 134);

        QLayout *target = nullptr;
        // A record with a group goes into that group's box instead of its folder container.
        if (!record.group.isEmpty())
            target = d->ensureLayout(d->groupBoxFor(record));
        else
            target = d->ensureLayout(container);
        // The wrapper moves to the widget that owns the target layout, since it was created under
        // the folder container.
        if (target->parentWidget() && wrapper->parentWidget() != target->parentWidget())
            wrapper->setParent(target->parentWidget());
        if (record.table)
            d->addTableHeaders(target, record);
        d->place(target, wrapper, record);
        // record.widget holds the wrapper, not the inner editor; recordOf() and editor() rely on
        // this.
        record.widget = wrapper;
    }

    // Done once all editors are placed, since a label's width depends on every label in its
    // column.
    d->alignLabels();

    // The spacers below the last row and after the last column push the content to the top left.
    if (auto *grid = qobject_cast<QGridLayout *>(pageLayout)) {
        grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding),
            grid->rowCount(), 0);
        grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0,
            grid->columnCount());
    } else if (auto *box = qobject_cast<QBoxLayout *>(pageLayout)) {
        if (box->direction() == QBoxLayout::TopToBottom
            || box->direction() == QBoxLayout::BottomToTop)
            box->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        else
            box->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
}

QStringList QDeviceWidget::names(int category)
{
    Q_D(QDeviceWidget);
    // Captures the trailing word of the path: "a/b/c0_p1" gives "c0_p1".
    static const QRegularExpression word(QStringLiteral("[\\/]*(\\w+)$"));
    QStringList result;
    // The index is rebuilt from scratch; if two records end in the same word, the later one wins.
    d->nameIndex.clear();
    for (int i = 0; i < d->params.size(); ++i) {
        const ParamType &record = d->params.at(i);
        const QRegularExpressionMatch match = word.match(record.name);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        d->nameIndex.insert(name, i);
        // Every record is indexed whatever the category; the category filters only the returned
        // list.
        if (category == AllParams || record.dataType == category)
            result << name;
    }
    return result;
}

QDeviceWidget::Address QDeviceWidget::address(const QString &name) const
{
    Q_D(const QDeviceWidget);
    Address a;
    const auto it = d->nameIndex.constFind(name);
    // An unknown name returns the Address as default-constructed, with found left false.
    if (it == d->nameIndex.constEnd())
        return a;
    const ParamType &record = d->params.at(*it);
    a.index = record.index;
    a.subindex = record.subindex;
    a.type = record.type;
    a.row = record.row;
    a.found = true;
    return a;
}

void QDeviceWidget::setParameterValue(const QString &name, const QVariant &value)
{
    Q_D(QDeviceWidget);
    const auto it = d->nameIndex.constFind(name);
    if (it == d->nameIndex.constEnd())
        return;
    const ParamType &record = d->params.at(*it);
    QWidget *editor = record.widget;
    if (!editor)
        return;

    // What the editor shows can differ from what the module holds; shownValue() derives it from
    // page type, record, name and value.
    const QVariant shown = QCalibrationFilePlan::shownValue(d->pageType(), record, name, value);

    // What the module holds, also where the editor shows something else (the coefficients
    // behind an output's point editors).
    editor->setProperty("readValue", value);
    const QVariant old = editor->property("oldValue");
    // The same value arriving again is ignored, so repeated reads cause no work.
    if (old.isValid() && old == shown)
        return;
    editor->setProperty("oldValue", shown);
    // The user's unwritten edit stays on screen; a module that already holds it ends it.
    const QString key = editor->objectName();
    // A pending user edit stays on screen. Packed flags are the exception: they take the module's
    // value, which also keeps the packed bits in step.
    if (d->curchange.contains(key) && !record.pack) {
        if (sameValue(d->curchange.value(key), shown)) {
            d->curchange.remove(key);
            d->updatePendingMarks();
            if (d->curchange.isEmpty())
                emit valueChanged(false);
        }
        return;
    }
    // The previous flag is kept and restored, so nested calls leave it as they found it; while it
    // is raised, the edit slots treat the editor's signal as a module value.
    const bool outer = d->showingModuleValue;
    d->showingModuleValue = true;
    QCalibrationFile::setEditorValue(editor, shown);
    d->showingModuleValue = outer;
}

QVariantMap QDeviceWidget::pendingChanges() const
{
    // Returns a copy, so callers cannot change the pending map.
    return d_func()->curchange;
}

bool QDeviceWidget::hasPendingChanges() const
{
    return !d_func()->curchange.isEmpty();
}

// Emits nothing; discardPendingChanges() is the variant that reports the empty state.
void QDeviceWidget::clearPendingChanges()
{
    Q_D(QDeviceWidget);
    d->curchange.clear();
    d->lastEdit.clear();
    d->updatePendingMarks();
}

void QDeviceWidget::discardPendingChanges()
{
    Q_D(QDeviceWidget);
    if (!d->curchange.isEmpty())
        qCInfo(lcUi).noquote() << "page" << property("id").toInt() << "discards"
                               << d->curchange.keys().join(QLatin1String(", "));
    clearPendingChanges();
    emit valueChanged(false);
}

QStringList QDeviceWidget::lastEditNames() const
{
    return d_func()->lastEdit;
}

QString QDeviceWidget::parameterLabel(const QString &name) const
{
    Q_D(const QDeviceWidget);
    const int at = d->recordByName(name);
    if (at < 0)
        return name;
    const ParamType &record = d->params.at(at);
    QStringList parts;
    // Repeated and "_" parts are dropped: label "Gain", row label "Channel 1", column label "_"
    // give "Gain, Channel 1".
    for (const QString &part : {record.label, record.rowLabel, record.columnLabel}) {
        const QString text = part.trimmed();
        if (!text.isEmpty() && text != QLatin1String("_") && !parts.contains(text))
            parts << text;
    }
    return parts.isEmpty() ? name : parts.join(QStringLiteral(", "));
}

void QDeviceWidgetPrivate::recordEdit(const QObject *editor, const QVariant &value)
{
    const QString name = editor->objectName();
    // An edit back to the module's value removes the pending entry instead of storing it.
    if (sameValue(editor->property("oldValue"), value))
        curchange.remove(name);
    else
        curchange.insert(name, value);
}

void QDeviceWidgetPrivate::noteEdit(const QStringList &names)
{
    // Replaces the list instead of appending, so it holds only the names of the latest edit.
    lastEdit = names;
    updatePendingMarks();
}

void QDeviceWidgetPrivate::updatePendingMarks()
{
    QSet<QString> now;
    for (auto it = curchange.constBegin(); it != curchange.constEnd(); ++it)
        now.insert(it.key());
    // Names marked before are visited too, so a name that left the pending map loses its mark.
    const QSet<QString> all = now + markedPending;
    for (const QString &name : all) {
        const int at = recordByName(name);
        if (at >= 0)
            QInputWidget::setPendingMark(params.at(at).widget, now.contains(name));
    }
    markedPending = now;
}

void QDeviceWidget::setWriteResult(int index, int subindex, WriteState state, const QString &reason)
{
    Q_D(QDeviceWidget);
    QStringList names;
    // Names of the write that is running match by index and subindex; in packed mode all of them
    // match, since one word holds every flag.
    for (const QString &name : qAsConst(d->writingNames)) {
        const Address a = address(name);
        if (d->packedMode || (a.index == index && a.subindex == subindex))
            names << name;
    }
    // A result arriving after writeData() has cleared writingNames falls back to the pending names
    // at that address.
    if (names.isEmpty()) {
        for (auto it = d->curchange.constBegin(); it != d->curchange.constEnd(); ++it) {
            const Address a = address(it.key());
            if (a.index == index && a.subindex == subindex)
                names << it.key();
        }
    }
    const bool hadPending = !d->curchange.isEmpty();
    for (const QString &name : qAsConst(names)) {
        const int at = d->recordByName(name);
        QWidget *editor = at >= 0 ? d->params.at(at).widget.data() : nullptr;
        switch (state) {
        case WriteAcknowledged: {
            // A newer edit made while the write ran stays pending.
            const auto written = d->writingValues.constFind(name);
            // The entry is removed only if the pending value is still the one written, or if no
            // written value is known for the name.
            if (written == d->writingValues.constEnd()
                || d->curchange.value(name) == written.value())
                d->curchange.remove(name);
            d->lastEdit.removeAll(name);
            QInputWidget::setWriteState(editor, QStringLiteral("acknowledged"));
            const QPointer<QWidget> flashed(editor);
            // The acknowledged mark is cleared after 800 ms unless a later state replaced it; the
            // guarded pointer skips editors deleted meanwhile.
            QTimer::singleShot(800, this, [flashed] {
                if (flashed
                    && flashed->property("writeState").toString() == QLatin1String("acknowledged"))
                    QInputWidget::setWriteState(flashed, QString());
            });
            break;
        }
        // Failed and differing writes keep the value pending, so it can be written again.
        case WriteFailed:
            QInputWidget::setWriteState(editor, QStringLiteral("failed"), reason);
            break;
        case WriteDiffers:
            QInputWidget::setWriteState(editor, QStringLiteral("differs"), reason);
            break;
        }
        qCDebug(lcUi).noquote() << "page" << property("id").toInt() << name << "write state"
                                << state << reason;
    }
    d->updatePendingMarks();
    // Reports only the change from pending to none, not every result.
    if (hadPending && d->curchange.isEmpty())
        emit valueChanged(false);
}

void QDeviceWidget::dropEditors()
{
    Q_D(QDeviceWidget);
    for (ParamType &record : d->params) {
        // Records stay, with null widgets, until the next parse; nameIndex is cleared, so names()
        // must run again.
        delete record.widget.data();
        record.widget = nullptr;
    }
    d->nameIndex.clear();
}

QList<ParamType> QDeviceWidget::params() const
{
    return d_func()->params;
}

QWidget *QDeviceWidget::editor(const QString &name) const
{
    Q_D(const QDeviceWidget);
    const int at = d->recordByName(name);
    // Returns the record's wrapper, which for labelled records is the QInputWidget and not the
    // inner editor.
    return at >= 0 ? d->params.at(at).widget.data() : nullptr;
}

QString QDeviceWidget::lastError() const
{
    return d_func()->lastError;
}

QByteArray QDeviceWidget::encodeValue(int type, const QVariant &value)
{
    return SdoValue::encode(type, value);
}

void QDeviceWidget::writeData(const QVariantMap &curchange, bool flag_write)
{
    Q_D(QDeviceWidget);
    // The engine's write spins the event loop; the page may go away meanwhile.
    const QPointer<QDeviceWidget> self(this);
    // Packed mode sends one 32-bit word holding every flag to the address of the last packed edit;
    // with no such address (index 0 or below) nothing is sent.
    if (d->packedMode) {
        if (flag_write && d->packedIndex > 0) {
            d->writingNames = d->curchange.keys();
            d->writingValues = d->curchange;
            emit writed(d->packedIndex, d->packedSubindex,
                SdoValue::encode(SdoValue::UInt32, d->packedBits));
            if (!self)
                return;
        }
    } else {
        // Names missing from nameIndex and negative indexes are skipped without a message.
        for (auto it = curchange.constBegin(); it != curchange.constEnd(); ++it) {
            const Address a = address(it.key());
            if (!a.found || a.index < 0)
                continue;
            const QByteArray bytes = encodeValue(a.type, it.value());
            // Each value is sent alone, with writingNames set to it, so a result that arrives
            // during the emit is matched to this name.
            if (flag_write) {
                d->writingNames = QStringList {it.key()};
                d->writingValues = QVariantMap {{it.key(), it.value()}};
                emit writed(a.index, a.subindex, bytes);
                if (!self)
                    return;
            }
        }
    }
    d->writingNames.clear();
    d->writingValues.clear();
    // After writing, what is still pending decides whether there is more to write.
    emit valueChanged(flag_write ? !d->curchange.isEmpty() : !curchange.isEmpty());
}

void QDeviceWidget::writeData(const QVariantMap &curchange)
{
    writeData(curchange, true);
}

void QDeviceWidget::valueChange(int value)
{
    Q_D(QDeviceWidget);
    QObject *s = sender();
    // Without a sender, as on a direct call, there is no editor to record.
    if (!s)
        return;
    // A value shown from the module is the original, never an edit.
    if (d->showingModuleValue)
        return;
    d->recordEdit(s, value);
    d->noteEdit({s->objectName()});
    emit valueChanged(!d->curchange.isEmpty());
}

void QDeviceWidget::valueChange(double value)
{
    Q_D(QDeviceWidget);
    QObject *s = sender();
    if (!s)
        return;
    if (d->showingModuleValue)
        return;
    const QString name = s->objectName();
    // Outside "ao" pages every double counts as an edit; on "ao" pages only point editors count,
    // and they store coefficients through pointChange(), marking both points as edited.
    if (d->pageType() != QLatin1String("ao")) {
        d->recordEdit(s, value);
        d->noteEdit({name});
    } else if (CalibrationMath::pointMarker(name) >= 0) {
        d->pointChange(s, name, value);
        d->noteEdit({name, CalibrationMath::partnerPoint(name)});
    }
    emit valueChanged(!d->curchange.isEmpty());
}

void QDeviceWidget::valueChangeBool(int value)
{
    Q_D(QDeviceWidget);
    QObject *s = sender();
    if (!s)
        return;
    const QString name = s->objectName();

    if (!s->property("pack").toBool()) {
        // A plain flag: recorded like any other change.
        if (d->showingModuleValue)
            return;
        d->recordEdit(s, value);
        d->noteEdit({name});
        emit valueChanged(!d->curchange.isEmpty());
        return;
    }

    const int row = s->property("row").toInt();
    // Rows 0 to 31 pick a bit of the packed word: row 3 gives 0x8. Other rows give 0, which
    // changes nothing.
    const quint32 bit = row >= 0 && row < 32 ? (quint32(1) << row) : 0;
    if (value > 0)
        d->packedBits |= bit;
    else
        d->packedBits &= ~bit;
    // A bit read from the module only keeps the packed integer in step with it.
    if (d->showingModuleValue)
        return;

    // After the first packed edit, writeData() sends the packed word instead of single values.
    d->packedMode = true;
    // Unlike recordEdit(), the comparison is exact, with the integer state.
    if (s->property("oldValue") == QVariant(value))
        d->curchange.remove(name);
    else
        d->curchange.insert(name, value);
    d->noteEdit({name});
    const Address a = address(name);
    // A packed flag is written at once. The map is copied because the write can change curchange
    // while it runs.
    if (a.index > 0) {
        d->packedIndex = a.index;
        d->packedSubindex = a.subindex;
        emit valueChanged(true);
        writeData(QVariantMap(d->curchange), true);
    }
}

void QDeviceWidget::externallyValue()
{
    Q_D(QDeviceWidget);
    QObject *s = sender();
    const int at = d->recordOf(s);
    // Senders that belong to no record are ignored.
    if (at < 0)
        return;
    const int row = d->params.at(at).row;
    QVariant value;
    // Copies the value of the live parameter in the same row; if several are valid, the last one
    // in record order wins.
    for (const ParamType &record : qAsConst(d->params)) {
        if (record.dataType != LiveParams || record.row != row || !record.widget)
            continue;
        const QVariant v = record.widget->property("value");
        if (v.isValid())
            value = v;
    }
    if (!value.isValid())
        return;
    // Nothing is written here; the value is only put into the sender's widget.
    qCDebug(lcUi) << "QDeviceWidget::externallyValue val=" << value;
    d->params.at(at).widget->setProperty("value", value);
}

void QDeviceWidget::buttonCLicked()
{
    Q_D(QDeviceWidget);
    const int at = d->recordOf(sender());
    if (at < 0)
        return;
    const uint product = d->productCode();
    const ParamType &button = d->params.at(at);
    const int row = button.row;
    const QString buttonName = lastComponent(button.name);
    const bool service = button.dataType == ServiceParams;
    // Reset and calibration buttons are recognised only among service parameters, by the "res_"
    // and "cal_" in their names.
    const bool isReset = service && buttonName.contains(QLatin1String("res_"));
    const bool isCalibration = service && buttonName.contains(QLatin1String("cal_"));

    using ProductCatalog::ProductFamily;
    const ProductFamily family = ProductCatalog::family(product);
    const CalibrationMath::ResetPoints reset = CalibrationMath::resetPoints(family);

    // Other products have no row editors to visit; their buttons only write.
    QList<int> rowRecords;
    // Editors of the button's row, excluding service parameters and records without a widget.
    for (int i = 0; family != ProductFamily::Other && i < d->params.size(); ++i) {
        const ParamType &record = d->params.at(i);
        if (record.row == row && record.dataType != ServiceParams && record.widget)
            rowRecords << i;
    }

    // A calibration writes the values of its own channel only, whatever else is pending.
    QVariantMap channel;
    for (int i : qAsConst(rowRecords)) {
        QWidget *editor = d->params.at(i).widget;
        const QString name = editor->objectName();
        if (family == ProductFamily::CurrentOutput) {
            // On current outputs a reset puts the reset points into the "c0_p" and "c1_p" editors;
            // other buttons, except calibration, send the row's "output" values.
            if (isReset) {
                if (name.contains(QLatin1String("c0_p")))
                    QCalibrationFile::setEditorValue(editor, reset.low);
                else if (name.contains(QLatin1String("c1_p")))
                    QCalibrationFile::setEditorValue(editor, reset.high);
            } else if (!isCalibration && name.contains(QLatin1String("output"))) {
                channel.insert(name, QCalibrationFile::editorValue(editor));
            }
            continue;
        }
        // On other families only the two point editors of the row count: "ch0_point" for the low
        // point and "ch1_point" for the high point.
        const bool high = name.contains(QLatin1String("ch1_point"));
        const bool low = name.contains(QLatin1String("ch0_point"));
        if (!high && !low)
            continue;
        if (isReset) {
            QCalibrationFile::setEditorValue(editor, high ? reset.high : reset.low);
        } else {
            // Point values are sent as unsigned integers.
            channel.insert(name, QCalibrationFile::editorValue(editor).toUInt());
        }
    }
    // A current-output calibration sends the coefficients derived from the row's points, not the
    // points themselves.
    if (family == ProductFamily::CurrentOutput && isCalibration)
        d->outputCalibration(row, rowRecords, &channel);

    // Buttons of products without channel rows write what is pending, as they always did.
    if (family == ProductFamily::Other && !isReset)
        channel = d->curchange;
    // A reset only fills the editors and writes nothing; an empty channel has nothing to write.
    if (isReset || channel.isEmpty())
        return;
    // The written values also become pending, so setWriteResult() can settle them.
    for (auto it = channel.constBegin(); it != channel.constEnd(); ++it)
        d->curchange.insert(it.key(), it.value());
    d->noteEdit(channel.keys());
    writeData(channel, true);
}

// Gain and offset of a current output from its low ("c0_") and high ("c1_") point.
void QDeviceWidgetPrivate::outputCalibration(
    int row, const QList<int> &records, QVariantMap *channel)
{
    float low = 0;
    float high = 0;
    bool haveLow = false;
    bool haveHigh = false;
    for (int i : records) {
        QWidget *editor = params.at(i).widget;
        const QString name = editor->objectName();
        const float value = float(QCalibrationFile::editorValue(editor).toDouble());
        // Names with "c0_" give the low point, names with "c1_" the high one; other editors of the
        // row are skipped.
        if (name.contains(QLatin1String("c0_"))) {
            low = value;
            haveLow = true;
        } else if (name.contains(QLatin1String("c1_"))) {
            high = value;
            haveHigh = true;
        } else {
            continue;
        }
        // Coefficients are computed again each time another point arrives once both are known, so
        // the last pair in record order wins.
        if (!haveLow || !haveHigh)
            continue;
        const CalibrationMath::OutputCoefficients c
            = CalibrationMath::outputCoefficients(low, high);
        if (!c.valid) {
            qCWarning(lcUi,
                "Output calibration of row %d: equal or unusable points, no coefficients", row + 1);
            continue;
        }
        // Record rows count from 0 and names from 1: row 0 writes the gain to "c0_p1" and the
        // offset to "c1_p1".
        channel->insert(QStringLiteral("c0_p%1").arg(row + 1), double(c.gain));
        channel->insert(QStringLiteral("c1_p%1").arg(row + 1), double(c.offset));
    }
}

void QDeviceWidget::useVoltageVerification(int state)
{
    Q_D(QDeviceWidget);
    // Disabled so it cannot be toggled again while the engine acts on this one.
    if (d->voltageBox)
        d->voltageBox->setEnabled(false);
    const QString suffix = QStringLiteral("_voltage");
    QString path = property("paramsPath").toString();
    // The suffix is toggled: "params" becomes "params_voltage" and back.
    if (path.contains(suffix))
        path.remove(suffix);
    else
        path.append(suffix);
    setProperty("paramsPath", path);
    // Queued, so the engine acts only after this slot has returned.
    if (d->engine)
        QMetaObject::invokeMethod(d->engine, "rebuildDevicePage", Qt::QueuedConnection,
            Q_ARG(int, property("id").toInt()), Q_ARG(int, 0), Q_ARG(bool, state == Qt::Checked),
            Q_ARG(QString, path));
}

void QDeviceWidget::useReserveVerification(int state)
{
    Q_D(QDeviceWidget);
    if (d->reserveBox)
        d->reserveBox->setEnabled(false);
    // A path with "_voltage" means verification by voltage, which keeps reserve mode off and its
    // box disabled.
    const bool voltage = property("paramsPath").toString().contains(QLatin1String("_voltage"));
    const bool on = !voltage && state != 0;
    if (!voltage && d->reserveBox)
        d->reserveBox->setEnabled(true);
    if (d->engine)
        QMetaObject::invokeMethod(d->engine, "setMode", Qt::QueuedConnection,
            Q_ARG(int, property("id").toInt()), Q_ARG(int, 1), Q_ARG(bool, on));
}

bool QDeviceWidget::exportToFile(const QString &fileName, QString *error)
{
    Q_D(QDeviceWidget);
    return QCalibrationFile::write(fileName, d->pageType(), d->params, identity(), error);
}

QVariantMap QDeviceWidget::identity() const
{
    QVariantMap stored;
    // The module's own identity values, gathered for identityBlock() alongside the page's product
    // code, id and device path.
    for (const char *key : {"Manufacturer_DevName", "Manufacturer_SerialNum",
             "Manufacturer_SoftVer", "Manufacturer_CRC32"})
        stored.insert(QLatin1String(key), moduleIdentity(this, QLatin1String(key)));
    return QCalibrationFilePlan::identityBlock(property("productCode").toString(),
        property("id").toString(), property("devicePath").toString(), stored);
}

QString QDeviceWidget::moduleLabel() const
{
    // The product name the tab shows, else the one the module reported, else its type.
    QString name = property("productName").toString().trimmed();
    if (name.isEmpty())
        name = moduleIdentity(this, QStringLiteral("Manufacturer_DevName")).toString().trimmed();
    if (name.isEmpty())
        name = property("type").toString().toUpper();
    return tr("%1, node %2").arg(QOutsideText::visible(name), property("id").toString());
}

QString QDeviceWidget::proposedFileName(const QString &suffix) const
{
    // The serial number comes from the identity block, so it follows what the module reported.
    QString serial = identity().value(QStringLiteral("serialNumber")).toString();
    // Only characters that are safe in a file name on every system.
    serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.]")), QStringLiteral("_"));
    // Example: "AB 12/3" becomes "AB_12_3"; an empty serial becomes "0".
    if (serial.isEmpty())
        serial = QStringLiteral("0");
    // Type, node id, serial and the current date and time as yyyyMMdd-hhmm, then the suffix.
    return QStringLiteral("%1-%2-%3-%4.%5")
        .arg(property("type").toString(), property("id").toString(), serial,
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmm")), suffix);
}

QString QDeviceWidget::parameterLabel(const ParamType &record)
{
    // A record with its own label uses it alone.
    if (!record.label.isEmpty())
        return record.label;
    QStringList parts;
    for (const QString &part : {record.rowLabel, record.columnLabel}) {
        if (!part.isEmpty() && part != QLatin1String("_"))
            parts << part;
    }
    const QString name = record.name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (parts.isEmpty())
        return name;
    // Example: row label "Channel 1", column label "Gain" and name "a/c0_p1" give "Channel 1 Gain
    // (c0_p1)".
    return parts.join(QLatin1Char(' ')) + QLatin1String(" (") + name + QLatin1Char(')');
}

QVariant QDeviceWidget::moduleValue(const ParamType &record) const
{
    if (!record.widget)
        return QVariant();
    // The last value read from the module is preferred; without a read, the editor's current value
    // stands in.
    const QVariant read = record.widget->property("oldValue");
    return read.isValid() ? read : QCalibrationFile::editorValue(record.widget);
}

bool QDeviceWidget::lastImportCancelled() const
{
    return d_func()->importCancelled;
}

bool QDeviceWidget::prepareImport(const QStringList &files, ImportPlan *plan, QString *error) const
{
    Q_D(const QDeviceWidget);
    return QCalibrationFile::plan(d->pageType(), d->params, identity())
        .prepareImport(files, plan, error);
}

QVector<QCalibrationValues::Change> QDeviceWidget::effectiveChanges(
    const ImportPlan &plan, bool withCalibration) const
{
    Q_D(const QDeviceWidget);
    // The plan here is built without the module's identity.
    return QCalibrationFile::plan(d->pageType(), d->params).effectiveChanges(plan, withCalibration);
}

int QDeviceWidget::applyImport(const ImportPlan &plan, bool withCalibration)
{
    Q_D(QDeviceWidget);
    // Packed bits are written as they load, and a write spins the event loop: work
    // on a copy of the records (their editor pointers are guarded).
    const QList<ParamType> params = d->params;
    const QVector<QCalibrationValues::Change> changes = effectiveChanges(plan, withCalibration);
    const QPointer<QDeviceWidget> self(this);
    int applied = 0;
    // Each change is applied alone, so a page deleted during a write stops the loop before the
    // next change.
    for (const QCalibrationValues::Change &change : changes) {
        if (!self)
            break;
        QCalibrationFile::apply({change}, params, withCalibration);
        ++applied;
    }
    // Counts the changes applied, not those the editors accepted.
    return applied;
}

QVector<QChangePreviewRow> QDeviceWidget::previewRows(
    const ImportPlan &plan, bool withCalibration) const
{
    Q_D(const QDeviceWidget);
    QVector<QChangePreviewRow> rows;
    for (const QCalibrationValues::Change &change : effectiveChanges(plan, withCalibration)) {
        // change.target is an index into the page's records.
        const ParamType &record = d->params.at(change.target);
        rows.append(QChangePreviewRow {moduleLabel(), parameterLabel(record),
            moduleValue(record).toString(), change.value.toString()});
    }
    return rows;
}

bool QDeviceWidget::confirmImport(QWidget *parent, const QVector<QChangePreviewRow> &rows)
{
    return QChangePreviewDialog::confirm(parent, tr("Import"),
        tr("These values will be loaded into the fields. They reach the module when you "
           "write them."),
        rows, tr("Load into fields"));
}

// Only emits; whoever handles moduleValuesRead() decides what follows.
void QDeviceWidget::markModuleValuesRead()
{
    emit moduleValuesRead();
}

namespace {

// Store key of the folder used by the last import or export.
const char *const DirectoryPath = "/settings/calibrationFiles/directory";

QString lastDirectory()
{
    const QString dir
        = QPropertyService::instance()->readProperty(QLatin1String(DirectoryPath)).toString();
    // Falls back to the home folder when nothing was stored or the stored folder is gone.
    return dir.isEmpty() || !QDir(dir).exists() ? QDir::homePath() : dir;
}

void rememberDirectory(const QString &fileName)
{
    // Stores the folder that holds the file, not the file itself.
    QPropertyService::instance()->writeProperty(
        QLatin1String(DirectoryPath), QFileInfo(fileName).absolutePath());
}

// The suffix of a filter such as "INI file (*.ini)".
QString filterSuffix(const QString &filter)
{
    // "INI file (*.ini)" gives "ini"; a filter without "*." and a word, such as "All (*)", gives
    // an empty text.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// The dialogs belong to the window: the engine may remove this page (its module
// gone) while a dialog is open, which must neither take the dialog with it nor
// leave this function working on a deleted page.
void QDeviceWidget::exportData()
{
    const QPointer<QDeviceWidget> self(this);
    QWidget *owner = window();
    const QStringList filters
        = QCalibrationFile::exportFilters().split(QLatin1String(";;"), Qt::SkipEmptyParts);
    QString selected = filters.value(0);
    // The proposed name takes the suffix of the first filter, which starts as the selected one.
    const QString proposed
        = QDir(lastDirectory()).filePath(proposedFileName(filterSuffix(selected)));
    // The formats differ in what they hold: the dialog says so.
    const QString type = d_func()->pageType();
    const QString title = type == QLatin1String("ai") || type == QLatin1String("ao")
        ? tr("Export (INI and .conf: calibration points only; JSON: every value of the page)")
        : tr("Export");
    QString fileName = QFileDialog::getSaveFileName(
        owner, title, proposed, QCalibrationFile::exportFilters(), &selected);
    // The dialog runs its own event loop, so the page may be gone when it returns.
    if (!self || fileName.isEmpty())
        return;
    // A name without a suffix takes the chosen filter's.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        const QString suffix = filterSuffix(selected);
        // Without a suffix from the filter, the name ends in ".json".
        fileName += QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("json") : suffix);
    }
    const QString shown = QDir::toNativeSeparators(fileName);
    if (QCalibrationFile::format(fileName) == QCalibrationFile::Unsupported) {
        QCalibrationPrompts::error(owner,
            tr("\"%1\" was not written: calibration files end in .ini, .conf or .json.")
                .arg(shown));
        return;
    }
    QString error;
    if (!exportToFile(fileName, &error)) {
        QCalibrationPrompts::error(owner, error);
        return;
    }
    rememberDirectory(fileName);
    Q_D(QDeviceWidget);
    // The count in the message is what the chosen format gathers, not the number of records on the
    // page.
    const int count
        = QCalibrationFile::gather(QCalibrationFile::format(fileName), d->pageType(), d->params)
              .size();
    QCalibrationPrompts::information(owner,
        tr("Module %1 was saved to \"%2\" (parameters: %3).").arg(moduleLabel(), shown).arg(count));
}

void QDeviceWidget::importData()
{
    const QPointer<QDeviceWidget> self(this);
    QWidget *owner = window();
    const QString fileName = QFileDialog::getOpenFileName(
        owner, tr("Import"), lastDirectory(), QCalibrationFile::importFilters());
    if (!self || fileName.isEmpty())
        return;
    // The folder is remembered even when the file turns out to be unsupported.
    rememberDirectory(fileName);
    if (QCalibrationFile::format(fileName) == QCalibrationFile::Unsupported) {
        QCalibrationPrompts::error(owner,
            tr("\"%1\" was not read: calibration files end in .ini, .conf or .json.")
                .arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    if (importData(QStringList {fileName})) {
        if (self)
            QCalibrationPrompts::information(owner,
                tr("\"%1\" was loaded into the fields of %2 (values changed: %3). The module "
                   "does not hold them yet: write them to store them in it.")
                    .arg(QDir::toNativeSeparators(fileName), moduleLabel())
                    .arg(d_func()->lastApplied));
        return;
    }
    // Cancelling a dialog is not an error, so no message is shown then.
    if (self && !lastImportCancelled())
        QCalibrationPrompts::error(owner, lastError());
}

bool QDeviceWidget::importData(const QStringList &files)
{
    Q_D(QDeviceWidget);
    // Each import starts with no error, no cancellation and nothing applied, so the results read
    // after it belong to this import.
    d->lastError.clear();
    d->importCancelled = false;
    d->lastApplied = 0;
    const QPointer<QDeviceWidget> self(this);
    ImportPlan plan;
    QString error;
    if (!prepareImport(files, &plan, &error)) {
        d->lastError = error;
        return false;
    }
    // A plan without files is a success with nothing applied.
    if (plan.files.isEmpty())
        return true;
    QWidget *owner = window();
    // A file of another serial number needs the user's consent before anything is loaded.
    if (plan.match == QCalibrationValues::OtherSerial
        && !QCalibrationPrompts::confirmOtherSerial(
            owner, moduleLabel(), plan.otherIdentity, identity())) {
        if (self)
            d->importCancelled = true;
        return false;
    }
    if (!self)
        return false;
    const QVector<QChangePreviewRow> rows = previewRows(plan, true);
    // When there is nothing to preview, no confirmation is asked before applying.
    if (!rows.isEmpty() && !confirmImport(owner, rows)) {
        if (self)
            d->importCancelled = true;
        return false;
    }
    // Every modal dialog can outlive the page, so the page is checked after each one.
    if (!self)
        return false;
    const int applied = applyImport(plan, true);
    if (!self)
        return false;
    d->lastApplied = applied;
    return true;
}
