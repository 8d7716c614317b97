#ifndef QDEVICEWIDGET_H
#define QDEVICEWIDGET_H

#include "deviceui/qcalibrationfileplan.h"
#include "deviceui/qcalibrationvalues.h"
#include "deviceui/qparamdata.h"
#include "deviceui/ui/qchangepreview.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <memory>

class QCheckBox;
class QDeviceWidgetPrivate;

// The calibration page of one module on the bus: one editor per parameter of the
// module description, pending changes collected for writing, the calibration
// arithmetic of the point editors and buttons, and calibration file export/import.
//
// Set up by whoever creates it, in this order:
//   page->setProperty("type", ...), "productCode", "id", "devicePath", "paramsPath";
//   page->setSessionCredentials(username, password);   // the session the page is for
//   QCheckBox *box = page->setupPage(engine, description, voltageVerification, mode);
//   ... once the page is in place: if (box) box->setEnabled(true);
//
// The engine is a plain QObject (may be null: every engine call is then skipped).
// The page invokes on it, queued and by name:
//   rebuildDevicePage(int id, int value, bool enable, QString descriptionPath)
//   setMode(int id, int value, bool enable)
// so these must be slots or Q_INVOKABLE with exactly these argument types.
class QDeviceWidget : public QWidget
{
    Q_OBJECT
public:
    // Object address and type of one parameter; all -1 when the name is unknown.
    struct Address
    {
        int index = -1;
        int subindex = -1;
        int type = -1;
        int row = -1;
        bool found = false;
    };

    explicit QDeviceWidget(QWidget *parent = nullptr);
    ~QDeviceWidget() override;

    // Credentials of the session this page is opened for (not of any other stored
    // site). They decide whether calibration buttons are offered; set before building.
    void setSessionCredentials(const QString &username, const QString &password);
    QString sessionUsername() const;
    // True for the user name "user" with the service password (the setting
    // "/settings/service/password"); always false while that setting is missing or empty.
    bool isServiceSession() const;
    static bool isServiceCredentials(const QString &username, const QString &password);
    // True when password equals the configured service password (false without the setting).
    static bool isServicePassword(const QString &password);

    // Convenience for the engine: mode selector and reserve box (only for the product
    // that has them), then the build. Returns the voltage check box (created disabled;
    // the engine enables it once the page is shown) or null.
    QCheckBox *setupPage(
        QObject *engine, const QVariantMap &description, bool voltageVerification, int currentMode);

    // Builds records and editors from a module description (once per page).
    void buildFromDescription(const QVariantMap &description);
    // The voltage-verification box of the mode selector; null when the product
    // ("productCode" property) has no selector.
    QCheckBox *addModeSelector(QObject *engine, bool voltageVerification);
    // The reserve-mode box; null without the mode selector.
    QCheckBox *addReserveBox(int currentMode);

    QObject *engine() const;
    void setEngine(QObject *engine);

    // Editor names of a category (1 calibration, 2 live, 3 service, 0xffff all) in
    // parameter order. Also (re)builds the name index used by every lookup by name.
    QStringList names(int category);
    Address address(const QString &name) const;
    // A value read from the module for the named parameter: shown unless it equals
    // the editor's "oldValue" (then stored there). Packed records show bit "row" of an
    // integer (2 set, 0 clear) and only follow the module: no write goes back. On "ao"
    // pages the point editors (name "c0_p…"/"c1_p…") show 4 or 20 mA instead.
    void setParameterValue(const QString &name, const QVariant &value);

    QVariantMap pendingChanges() const;
    bool hasPendingChanges() const;
    void clearPendingChanges();
    // Forgets the pending changes (the user chose not to write them).
    void discardPendingChanges();
    // Names the user's last edit (or calibration) put into the pending changes.
    QStringList lastEditNames() const;
    // The text a parameter is shown with: its label, row and column labels of a table.
    QString parameterLabel(const QString &name) const;

    // Outcome of writing index:subindex, reported while the page's writed() runs (or after it,
    // for every pending name at that address): acknowledged clears the name's pending change
    // and flashes the field; failed and differs mark it, with reason in its tooltip.
    enum WriteState { WriteAcknowledged, WriteFailed, WriteDiffers };
    void setWriteResult(int index, int subindex, WriteState state, const QString &reason);
    // Deletes every editor (before the page is deleted or rebuilt).
    void dropEditors();

    // The records of the page in parameter order (widget = editor, null when hidden).
    QList<ParamType> params() const;
    // The editor of a named parameter (null when unknown or without editor).
    QWidget *editor(const QString &name) const;
    // Message of the last failed import (empty after a successful or cancelled one).
    QString lastError() const;
    // Whether the last import was cancelled by the user (nothing applied).
    bool lastImportCancelled() const;

    // Writes the calibration file (suffix "ini", "conf" or "json") with the module's
    // identity; false, with the file and the reason in *error, when the suffix is not one of
    // them or the file cannot be written.
    bool exportToFile(const QString &fileName, QString *error = nullptr);

    // The module the page is for, as saved in the identity block of its files:
    // product code, device name, serial number, firmware version, checksum, node,
    // site (the PLC's address), the present date and time, and this tool's version.
    QVariantMap identity() const;
    // "<type> <node>", as the page is named in lists of modules.
    QString moduleLabel() const;
    // The name export proposes: <type>-<node>-<serial>-<yyyymmdd-hhmm>.<suffix>.
    QString proposedFileName(const QString &suffix) const;
    // A parameter's label as the page shows it (its editor's object name at least).
    static QString parameterLabel(const ParamType &record);
    // The value the module holds for a parameter as last read (the editor's value
    // when nothing was read yet).
    QVariant moduleValue(const ParamType &record) const;

    // Files read and checked for this page, nothing applied yet.
    using ImportPlan = QCalibrationFilePlan::Import;
    // Reads and checks every file; false with the message in *error at the first
    // file that does not fit the page (wrong type, a required key missing, a value
    // an editor cannot take). Another product code fails as well (plan->match is
    // then OtherProduct).
    bool prepareImport(const QStringList &files, ImportPlan *plan, QString *error) const;
    // The values a plan would change, one row per editor whose value differs.
    QVector<QCalibrationValues::Change> effectiveChanges(
        const ImportPlan &plan, bool withCalibration) const;
    // Sets the editors (they collect as pending changes); the number of editors set.
    int applyImport(const ImportPlan &plan, bool withCalibration);
    // One preview row per value effectiveChanges() gives: module, label, value on
    // the module, value from the file.
    QVector<QChangePreviewRow> previewRows(const ImportPlan &plan, bool withCalibration) const;
    // Asks with the preview of an import whether to load the rows.
    static bool confirmImport(QWidget *parent, const QVector<QChangePreviewRow> &rows);
    // Called when a full read of the module has been shown (moduleValuesRead()).
    void markModuleValuesRead();

    // Little-endian bytes of a value for a module object of the given type id;
    // empty for types that are not written as numbers (SdoValue::encode()).
    static QByteArray encodeValue(int type, const QVariant &value);

signals:
    void valueChanged(bool changed);
    // Every parameter has just been read from the module and shown.
    void moduleValuesRead();
    bool writed(int index, int subindex, const QByteArray &data);

public slots:
    void exportData();
    void importData();
    // Validates the whole list first, asks before loading another unit's file and
    // shows a preview; only then sets editors. False, with lastError() set or the
    // import cancelled, when nothing was applied.
    bool importData(const QStringList &files);
    void writeData(const QVariantMap &curchange, bool flag_write);
    void writeData(const QVariantMap &curchange);
    void valueChange(int value);
    void valueChange(double value);
    void valueChangeBool(int value);
    void externallyValue();
    void buttonCLicked();
    void useVoltageVerification(int state);
    void useReserveVerification(int state);

protected:
    std::unique_ptr<QDeviceWidgetPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QDeviceWidget)
    Q_DISABLE_COPY(QDeviceWidget)
};

#endif // QDEVICEWIDGET_H
