#ifndef QCALIBRATIONFILEPLAN_H
#define QCALIBRATIONFILEPLAN_H

#include "deviceui/qcalibrationvalues.h"
#include "deviceui/qparamdata.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// The calibration file of one module's page, without the page: what an export writes (the
// saved values and the identity block) and what an import of files would change (identity
// checked, every value validated, the changes that differ from what is shown). The device page
// describes its editors to it; a headless caller describes the editors the page would make
// (editorsFor()) with the values read from the module.
class QCalibrationFilePlan
{
    Q_DECLARE_TR_FUNCTIONS(QCalibrationFilePlan)
public:
    // The editor of one record as the page shows it.
    struct Editor
    {
        bool present = false; // the page has an editor for the record
        bool button = false; // a button: never takes a file value
        QCalibrationValues::ValueKind kind = QCalibrationValues::AnyValue;
        double minimum = 0;
        double maximum = 0;
        QVariant value; // what the editor shows
    };

    // Files read and checked for a module, nothing applied yet.
    struct Import
    {
        QStringList files; // the files read (other suffixes left out)
        QVector<QCalibrationValues::Change> changes; // in file order, later files win
        QList<QVariantMap> identities; // one per file read
        // How the files' modules relate to this one: the worst of all files.
        QCalibrationValues::IdentityMatch match = QCalibrationValues::UnknownIdentity;
        QVariantMap otherIdentity; // identity of a file of another unit or product
    };

    // editors: one per record of params (same order); identity: the module's identity block.
    QCalibrationFilePlan(const QString &pageType, const QList<ParamType> &params,
        const QVector<Editor> &editors, const QVariantMap &identity = QVariantMap());

    QString pageType() const { return m_pageType; }
    const QList<ParamType> &params() const { return m_params; }
    const QVector<Editor> &editors() const { return m_editors; }
    QVariantMap identity() const { return m_identity; }

    // The editors the page makes for params (no values): none for hidden records, check boxes
    // for booleans, spin boxes with the type's range for numbers, the calibration point range
    // for writable real points; a table cell of an unknown type gets none.
    static QVector<Editor> editorsFor(const QList<ParamType> &params);
    // The range of a spin box for a value type; false for types without one.
    static bool editorRange(int type, QVariant *minimum, QVariant *maximum);
    // The identity block of a module: product code, node, "/devices/<site>/<node>" and the
    // module's stored identity objects (Manufacturer_DevName, _SerialNum, _SoftVer, _CRC32).
    static QVariantMap identityBlock(const QString &productCode, const QString &node,
        const QString &devicePath, const QVariantMap &stored);
    // The program version written into identity blocks.
    static QString toolVersion();

    // Whether record i is saved in a file of that format (see
    // QCalibrationValues::savesParameter()).
    bool isSaved(int i, QCalibrationValues::Format format) const;
    // Whether a file value may reach record i: never without editor, read-only or live records,
    // or buttons.
    bool takesFileValues(int i) const;
    // The values of the saved editors, by editor name, in parameter order (a later record of
    // the same name wins).
    QVariantMap values(QCalibrationValues::Format format) const;
    // One target per record: a file of that format must name the editors its export saves and
    // that take file values.
    QVector<QCalibrationValues::Target> targets(QCalibrationValues::Format format) const;

    // Writes the saved values with the identity block (when there is one) into fileName.
    bool write(const QString &fileName, QString *error = nullptr) const;
    // Reads and checks the whole of fileName: *changes what to set (Change::target = record
    // index), *identity its identity block. Other suffixes: true, nothing to change.
    bool prepare(const QString &fileName, QVector<QCalibrationValues::Change> *changes,
        QVariantMap *identity, QString *error) const;
    // Reads and checks every file; false with the message in *error at the first file that
    // does not fit (wrong type, a required key missing, a value an editor cannot take).
    // Another product code fails as well (plan->match is then OtherProduct).
    bool prepareImport(const QStringList &files, Import *plan, QString *error) const;
    // The values a plan would change, one per editor whose shown value differs.
    QVector<QCalibrationValues::Change> effectiveChanges(
        const Import &plan, bool withCalibration) const;

    // What the editor of record (named name) on a page of pageType shows for a value read from
    // the module: a packed record its bit (2 set, 0 clear), an output page's calibration point
    // its nominal current (the module keeps the coefficients under the point names).
    static QVariant shownValue(const QString &pageType, const ParamType &record,
        const QString &name, const QVariant &value);

    // The last part of a record's path: the editor's name.
    static QString editorName(const ParamType &record);

private:
    QString m_pageType;
    QList<ParamType> m_params;
    QVector<Editor> m_editors;
    QVariantMap m_identity;
};
Q_DECLARE_TYPEINFO(QCalibrationFilePlan::Editor, Q_MOVABLE_TYPE);

#endif // QCALIBRATIONFILEPLAN_H
