#ifndef QDEVICEWIDGET_P_H
#define QDEVICEWIDGET_P_H

#include "deviceui/ui/qdevicewidget.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

class QCheckBox;
class QGroupBox;
class QGridLayout;
class QLayout;
class QVBoxLayout;

class QDeviceWidgetPrivate
{
public:
    explicit QDeviceWidgetPrivate(QDeviceWidget *q);
    virtual ~QDeviceWidgetPrivate();

    QString pageType() const;
    uint productCode() const;
    // Position in params of the record whose editor is obj or one of its ancestors.
    int recordOf(const QObject *obj) const;
    int recordByName(const QString &name) const;
    QLayout *ensureLayout(QWidget *container) const;
    QWidget *containerFor(const ParamType &record, const QStringList &parts);
    QGroupBox *groupBoxFor(const ParamType &record);
    void place(QLayout *layout, QWidget *widget, const ParamType &record) const;
    void addTableHeaders(QLayout *layout, const ParamType &record) const;
    void alignLabels();
    // A point editor of a current output changed: gain and offset of its pair.
    void pointChange(QObject *sender, const QString &name, double value);
    void outputCalibration(int row, const QList<int> &records, QVariantMap *channel);

    QDeviceWidget *q_ptr;

    QList<ParamType> params;
    QHash<QString, int> nameIndex;
    QVariantMap curchange;
    QString lastError;
    bool importCancelled = false;
    int lastApplied = 0; // editors set by the last import
    bool packedMode = false;
    quint32 packedBits = 0;
    int packedIndex = -1;
    int packedSubindex = -1;
    QPointer<QObject> engine;

    QString username;
    QString password;

    QPointer<QGroupBox> modeBox;
    QPointer<QCheckBox> voltageBox;
    QPointer<QCheckBox> reserveBox;
    QPointer<QVBoxLayout> modeLayout;

    // Pending marks of the editors and the page's valueChanged(); after every change of
    // curchange.
    void updatePendingMarks();
    // The names just put into curchange by the user (or a calibration).
    void noteEdit(const QStringList &names);
    // Puts an edit into curchange, or takes the name out when the value is the one the module
    // holds (the editor's "oldValue"): pending means different from the module.
    void recordEdit(const QObject *editor, const QVariant &value);
    QStringList lastEdit;
    // The entry being written while writed() runs (packed: every pending bit).
    QStringList writingNames;
    QVariantMap writingValues;
    QSet<QString> markedPending;

    // Set while a value read from the module is shown, so that packed check boxes
    // follow the module without writing back.
    bool showingModuleValue = false;

    Q_DECLARE_PUBLIC(QDeviceWidget)
};

#endif // QDEVICEWIDGET_P_H
