#ifndef QCALIBRATIONFILE_H
#define QCALIBRATIONFILE_H

#include "deviceui/model/qparamdata.h"

#include <QList>
#include <QString>
#include <QVariant>

class QObject;

// Calibration files of a device page: the values of its editors saved as INI,
// ".conf" (native settings) or JSON, in one group/member named after the page type.
class QCalibrationFile
{
public:
    enum Format { Unsupported, Ini, Conf, Json };

    // Chosen by the file suffix alone ("ini", "conf", "json").
    static Format format(const QString &fileName);

    // File dialog filters: export offers INI, ".conf" and JSON; import also "All files".
    static QString exportFilters();
    static QString importFilters();

    // Whether the editor of a record is saved in a file of the given format for a
    // page of the given type (INI and ".conf" of "ai"/"ao" pages hold only calibration
    // parameters). Records without editor never are.
    static bool isSaved(const ParamType &record, Format format, const QString &pageType);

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

    // "Incorrect information for import into the current module", translated.
    static QString incorrectInformation();
};

#endif // QCALIBRATIONFILE_H
