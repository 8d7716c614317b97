#ifndef QDEVICEWIDGET_H
#define QDEVICEWIDGET_H

#include "deviceui/model/qparamdata.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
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
    // Message of the last failed import.
    QString lastError() const;

    // Writes the calibration file (suffix "ini", "conf" or "json"); false when the
    // suffix is not one of them or the file cannot be written.
    bool exportToFile(const QString &fileName);

    // Little-endian bytes of a value for a module object of the given type id;
    // empty for types that are not written as numbers (SdoValue::encode()).
    static QByteArray encodeValue(int type, const QVariant &value);

signals:
    void valueChanged(bool changed);
    bool writed(int index, int subindex, const QByteArray &data);

public slots:
    void exportData();
    void importData();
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
