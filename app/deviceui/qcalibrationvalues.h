#ifndef QCALIBRATIONVALUES_H
#define QCALIBRATIONVALUES_H

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// Calibration files as parameter name -> value maps: INI, ".conf" (native settings)
// or JSON, with the values of one page type in one group (INI, ".conf") or one
// member (JSON) named after that type. The editor side is QCalibrationFile.
class QCalibrationValues
{
public:
    enum Format { Unsupported, Ini, Conf, Json };

    // Chosen by the file suffix alone ("ini", "conf", "json", any case).
    static Format format(const QString &fileName);

    // File dialog filters: export offers INI, ".conf" and JSON; import also "All files".
    static QString exportFilters();
    static QString importFilters();

    // Whether a parameter (its path in the description) is saved in a file of the
    // given format for a page of the given type: INI and ".conf" files of "ai"/"ao"
    // pages hold only paths containing "calibration", everything else every one.
    static bool savesParameter(
        const QString &parameterPath, Format format, const QString &pageType);

    // The module a file was saved from: a group (INI, ".conf") or member (JSON) named
    // "identity" beside the page type's, with these keys as text. Readers that look
    // only for the page type pass it by.
    static QString identityGroup();
    static QStringList identityKeys();
    static QString productCodeKey(); // "productCode"
    static QString serialNumberKey(); // "serialNumber"

    // Writes values into fileName, replacing whatever it held: INI and ".conf" as one
    // settings group (UTF-8), JSON as an indented document with one member, plus the
    // identity block when identity is not empty (only identityKeys() are written).
    // Written the checked way (QCheckedSaveFile): the old file stays until the new one is
    // complete. False, with the file and the reason in *error, for an unsupported suffix or a
    // file that cannot be written.
    static bool write(const QString &fileName, const QString &pageType, const QVariantMap &values,
        const QVariantMap &identity = QVariantMap(), QString *error = nullptr);

    // Reads the values of pageType from fileName into *values: every key of the
    // group or member, JSON values converted to variants, settings values as stored.
    // A key that holds no number (JSON null, NaN, infinity) maps to an invalid
    // variant: it is there, but leaves its parameter as it is. Files with another
    // suffix read as empty (true). False, with the message in *error, for a file
    // that is too big, malformed JSON, or a file without pageType. The identity block,
    // when asked for, goes to *identity as text (empty for files without one); it is
    // never among the values.
    static bool read(const QString &fileName, const QString &pageType, QVariantMap *values,
        QString *error, QVariantMap *identity = nullptr);

    // How the module named by a file's identity relates to a module.
    enum IdentityMatch {
        UnknownIdentity, // the file names no product code or serial number (older files)
        SameUnit, // same product code and serial number
        OtherSerial, // same product code, another serial number
        OtherProduct, // another product code
    };
    static IdentityMatch matchIdentity(const QVariantMap &file, const QVariantMap &module);
    // One line per identity key that either side names: "key: file / module".
    static QString describeIdentity(const QVariantMap &identity);

    // What an editor accepts from a file.
    enum ValueKind {
        AnyValue, // no check: the value as read
        FlagValue, // check boxes and other editors: booleans ("true"/"false" as text too)
                   // and finite numbers, whole ones within int as int
        WholeValue, // integer spin boxes: whole finite numbers within [minimum, maximum], as int
        RealValue, // real spin boxes: finite numbers within [minimum, maximum], as double
    };
    // The value to give an editor of that kind for a value read from a file, also
    // when the number is written as text (booleans count as 1 and 0 in spin boxes).
    // Invalid for anything else, which the editor would show, and the page write, as 0.
    static QVariant usableValue(
        const QVariant &value, ValueKind kind, double minimum = 0, double maximum = 0);

    // "Incorrect information for import into the current module", translated.
    static QString incorrectInformation();

    // One editor a file may fill: its name, what it accepts, whether a file must name
    // it, and whether a value from the file may reach it at all (read-only and live
    // editors never take one).
    struct Target
    {
        QString name;
        ValueKind kind = AnyValue;
        double minimum = 0;
        double maximum = 0;
        bool required = false;
        bool writable = true;
        bool calibration = false; // a per-unit calibration parameter
    };
    // A value checked for its editor.
    struct Change
    {
        int target = -1; // index into the targets checked
        QString name;
        QVariant value;
        bool calibration = false;
    };
    // Checks every target against values read from a file before anything is applied:
    // a required name missing, or a value a writable target cannot take, fails with
    // incorrectInformation() and the names of all such keys in *error. Names the file
    // holds but no target has are passed by; so are invalid values (nothing to set)
    // and every value for a target that is not writable. On success *changes holds
    // the values to set, in target order.
    static bool check(const QVariantMap &values, const QVector<Target> &targets,
        QVector<Change> *changes, QString *error);

    // Files larger than this are no calibration files and are not read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
};
Q_DECLARE_TYPEINFO(QCalibrationValues::Target, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QCalibrationValues::Change, Q_MOVABLE_TYPE);

#endif // QCALIBRATIONVALUES_H
