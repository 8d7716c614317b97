#ifndef QCALIBRATIONFILE_H
#define QCALIBRATIONFILE_H

#include "deviceui/qcalibrationfileplan.h"
#include "deviceui/qcalibrationvalues.h"
#include "deviceui/qparamdata.h"

#include <QList>
#include <QString>
#include <QVariant>

class QObject;

// Calibration files of a device page, editor side: describes its editors to a
// QCalibrationFilePlan (which composes and checks the files) and applies checked
// values to the editors.
class QCalibrationFile : public QCalibrationValues
{
public:
    using QCalibrationValues::read;
    using QCalibrationValues::write;

    // The editors of params as the plan of a page's file sees them (presence, kind, range,
    // shown value), and the plan of a page with those editors.
    static QVector<QCalibrationFilePlan::Editor> editors(const QList<ParamType> &params);
    static QCalibrationFilePlan plan(const QString &pageType, const QList<ParamType> &params,
        const QVariantMap &identity = QVariantMap());

    // Whether the editor of a record is saved in a file of the given format for a
    // page of the given type (see savesParameter()). Records without editor never are.
    static bool isSaved(const ParamType &record, Format format, const QString &pageType);

    // Whether a file value may reach the editor of a record: never for records
    // without editor, read-only or live records, or buttons.
    static bool takesFileValues(const ParamType &record);

    // The values of the saved editors of params, by editor name, in parameter order
    // (a later record of the same name wins).
    static QVariantMap gather(
        Format format, const QString &pageType, const QList<ParamType> &params);
    // One target per record of params (same order): a file of the given format must
    // name the editors its export saves and that take file values.
    static QVector<Target> targets(
        Format format, const QString &pageType, const QList<ParamType> &params);

    // Writes the saved editors of params into fileName, with the identity block
    // when identity is not empty. False, with the file and the reason in *error,
    // for an unsupported suffix or a file that cannot be written.
    static bool write(const QString &fileName, const QString &pageType,
        const QList<ParamType> &params, const QVariantMap &identity = QVariantMap(),
        QString *error = nullptr);
    // Reads and checks the whole of fileName against the editors of params without
    // touching any (check()): *changes holds what to set (Change::target = position
    // in params), *identity the file's identity block. Files with another suffix are
    // skipped (true, nothing to change). False with the message in *error.
    static bool prepare(const QString &fileName, const QString &pageType,
        const QList<ParamType> &params, QVector<Change> *changes, QVariantMap *identity,
        QString *error);
    // Sets the editors of params to checked changes (calibration ones only when
    // withCalibration). Editors that went away meanwhile are passed by.
    static void apply(const QVector<Change> &changes, const QList<ParamType> &params,
        bool withCalibration = true);
    // prepare() and, when it succeeds, apply(): a refused file changes nothing.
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
