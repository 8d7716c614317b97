#ifndef QCALIBRATIONVALUES_H
#define QCALIBRATIONVALUES_H

#include <QString>
#include <QVariant>
#include <QVariantMap>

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

    // Writes values into fileName, replacing whatever it held: INI and ".conf" as one
    // settings group (UTF-8), JSON as an indented document with one member. False for
    // an unsupported suffix or a file that cannot be written.
    static bool write(const QString &fileName, const QString &pageType, const QVariantMap &values);

    // Reads the values of pageType from fileName into *values: every key of the
    // group or member, JSON values converted to variants, settings values as stored.
    // A key that holds no number (JSON null, NaN, infinity) maps to an invalid
    // variant: it is there, but leaves its parameter as it is. Files with another
    // suffix read as empty (true). False, with the message in *error, for a file
    // that is too big, malformed JSON, or a file without pageType.
    static bool read(
        const QString &fileName, const QString &pageType, QVariantMap *values, QString *error);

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

    // Files larger than this are no calibration files and are not read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
};

#endif // QCALIBRATIONVALUES_H
