#ifndef QCALIBRATIONPROMPTS_H
#define QCALIBRATIONPROMPTS_H

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QDialog;
class QWidget;

// The questions and messages of calibration file import, export and comparison.
// Each one is modal; in test mode none is shown: questions take the answers set
// for tests and messages are noted (messages()).
class QCalibrationPrompts
{
public:
    // A module "Import for all" may change.
    struct ModuleChoice
    {
        QString module; // e.g. "ao 5"
        QString serialNumber;
        QString status; // what the import will do to it
        bool otherUnit = false; // another (or an unknown) serial number than the file's
        bool refused = false; // nothing will be applied (another product, a bad file)
        bool withCalibration = false; // calibration points applied too
    };

    // A row of the comparison of a module with a file.
    struct Difference
    {
        QString parameter;
        QString module;
        QString file;
    };

    // The file was saved from another unit of the same product: go on? Shows both
    // identities side by side.
    static bool confirmOtherSerial(QWidget *parent, const QString &module,
        const QVariantMap &fileIdentity, const QVariantMap &moduleIdentity);
    // The dialog confirmOtherSerial() runs, built but not shown (the caller owns it): the
    // question (object name "question") and the identities side by side ("identities").
    static QDialog *otherSerialDialog(QWidget *parent, const QString &module,
        const QVariantMap &fileIdentity, const QVariantMap &moduleIdentity);
    // Lists the modules "Import for all" will change; the user ticks which other
    // units take the calibration points too. False when cancelled.
    static bool chooseModules(QWidget *parent, QVector<ModuleChoice> *choices);
    // The parameters whose values differ between the module and a file.
    static void showDifferences(QWidget *parent, const QString &title, const QString &text,
        const QVector<Difference> &rows);
    static void information(QWidget *parent, const QString &text);
    static void error(QWidget *parent, const QString &text);

    // Tests: nothing is shown while on.
    static void setTestMode(bool on);
    static bool isTestMode();
    // Answer of confirmOtherSerial() in test mode (false at first).
    static void setSerialAnswer(bool answer);
    // Ticks chooseModules() makes in test mode (none: the proposed choices are
    // accepted); returning false cancels.
    static void setModuleChooser(std::function<bool(QVector<ModuleChoice> *)> chooser);
    // "Title: text" of every message and question in test mode, oldest first.
    static QStringList messages();
    static void clearMessages();
    // The rows of the last showDifferences() in test mode.
    static QVector<Difference> lastDifferences();
};
Q_DECLARE_TYPEINFO(QCalibrationPrompts::ModuleChoice, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QCalibrationPrompts::Difference, Q_MOVABLE_TYPE);

#endif // QCALIBRATIONPROMPTS_H
