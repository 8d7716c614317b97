#ifndef QCALIBRATIONFILE_H
#define QCALIBRATIONFILE_H

#include "deviceui/model/qcalibrationvalues.h"
#include "deviceui/model/qparamdata.h"

#include <QList>
#include <QString>
#include <QVariant>

class QObject;

// Calibration files of a device page, editor side: gathers the values of its
// editors into a name -> value map for QCalibrationValues to write, and applies a
// map read by it to the editors.
class QCalibrationFile : public QCalibrationValues
{
public:
    using QCalibrationValues::read;
    using QCalibrationValues::write;

    // Whether the editor of a record is saved in a file of the given format for a
    // page of the given type (see savesParameter()). Records without editor never are.
    static bool isSaved(const ParamType &record, Format format, const QString &pageType);

    // The values of the saved editors of params, by editor name, in parameter order
    // (a later record of the same name wins).
    static QVariantMap gather(
        Format format, const QString &pageType, const QList<ParamType> &params);
    // Fills every editor of params from values, in parameter order. Fails with
    // incorrectInformation() in *error at the first editor whose name is missing
    // or whose value it cannot take; editors filled before keep their new values.
    // An invalid value leaves its editor as it is.
    static bool apply(const QVariantMap &values, const QList<ParamType> &params, QString *error);

    // Writes the saved editors of params into fileName. False for an unsupported
    // suffix or a file that cannot be written.
    static bool write(
        const QString &fileName, const QString &pageType, const QList<ParamType> &params);
    // Fills every editor of params from fileName. Files with another suffix are
    // skipped (true). On failure returns false with the message in *error; editors
    // filled before the failing key keep their new values.
    static bool read(const QString &fileName, const QString &pageType,
        const QList<ParamType> &params, QString *error);

    // The editor's user property (the value of a QInputWidget, the number of a spin
    // box, the state of a check box).
    static QVariant editorValue(const QObject *editor);
    // Writes the editor's user property; a text or JSON number is converted to the
    // type of the present value first when it can be.
    static bool setEditorValue(QObject *editor, const QVariant &value);
    // The value to give an editor for a value read from a file (see usableValue()).
    static QVariant usableEditorValue(const QObject *editor, const QVariant &value);
};

#endif // QCALIBRATIONFILE_H
