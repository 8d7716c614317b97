// Feeds arbitrary bytes as a calibration file to the reader. Byte 0 picks the form (JSON, INI,
// ".conf"); the rest is the file. Whatever the file holds, a read that succeeds gives values that
// every editor kind either takes as a finite number within its range (or a flag) or refuses, and
// a JSON file written from them reads back with the same names.
#include "deviceui/qcalibrationvalues.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString PageType = QStringLiteral("ao");

QTemporaryDir *directory()
{
    static int argc = 1;
    static char name[] = "fuzz_calibrationvalues";
    static char *argv[] = {name, nullptr};
    // As in the program, a GUI application runs: a value stored as
    // "@Variant(...)" may be an image, a font or a colour.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    static QTemporaryDir *dir = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false"));
        return new QTemporaryDir;
    }();
    return dir;
}

void checkUsable(const QVariant &value)
{
    const QVariant whole
        = QCalibrationValues::usableValue(value, QCalibrationValues::WholeValue, -32768, 32767);
    if (whole.isValid()
        && (whole.userType() != QMetaType::Int || whole.toInt() < -32768 || whole.toInt() > 32767))
        std::abort();
    const QVariant real = QCalibrationValues::usableValue(
        value, QCalibrationValues::RealValue, -16777215.0, 16777215.0);
    if (real.isValid()
        && (real.userType() != QMetaType::Double || !std::isfinite(real.toDouble())
            || std::fabs(real.toDouble()) > 16777215.0))
        std::abort();
    const QVariant flag = QCalibrationValues::usableValue(value, QCalibrationValues::FlagValue);
    if (flag.isValid() && flag.userType() != QMetaType::Bool) {
        if (flag.userType() != QMetaType::Int && flag.userType() != QMetaType::Double)
            std::abort();
        if (!std::isfinite(flag.toDouble()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int counter = 0;
    QTemporaryDir *dir = directory();
    if (size == 0 || !dir->isValid())
        return 0;
    static const char *const suffixes[] = {"json", "ini", "conf"};
    // A fresh name for every input: the settings reader caches files by name.
    const QString path = dir->filePath(
        QStringLiteral("in%1.%2").arg(counter++).arg(QLatin1String(suffixes[data[0] % 3])));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }

    QVariantMap values;
    QVariantMap identity;
    QString error;
    const bool ok = QCalibrationValues::read(path, PageType, &values, &error, &identity);
    QFile::remove(path);
    if (!ok) {
        if (!error.startsWith(QCalibrationValues::incorrectInformation()) || !values.isEmpty()
            || !identity.isEmpty())
            std::abort();
        return 0;
    }
    for (const QVariant &value : qAsConst(values))
        checkUsable(value);
    // The identity block: known keys only, as text, never among the values.
    const QStringList known = QCalibrationValues::identityKeys();
    for (auto it = identity.constBegin(); it != identity.constEnd(); ++it) {
        if (!known.contains(it.key()) || it->userType() != QMetaType::QString)
            std::abort();
    }
    QCalibrationValues::matchIdentity(identity, identity);

    // Checking against editors either gives values they take or changes nothing.
    QVector<QCalibrationValues::Target> targets(3);
    targets[0].name = QStringLiteral("c0_p1");
    targets[0].kind = QCalibrationValues::RealValue;
    targets[0].minimum = -16777215.0;
    targets[0].maximum = 16777215.0;
    targets[0].required = true;
    targets[1].name = QStringLiteral("limit");
    targets[1].kind = QCalibrationValues::WholeValue;
    targets[1].minimum = -32768;
    targets[1].maximum = 32767;
    targets[2].name = QStringLiteral("on");
    targets[2].kind = QCalibrationValues::FlagValue;
    targets[2].writable = false;
    QVector<QCalibrationValues::Change> changes;
    QString checkError;
    if (QCalibrationValues::check(values, targets, &changes, &checkError)) {
        for (const auto &change : qAsConst(changes)) {
            if (change.target < 0 || change.target > 1 || !change.value.isValid())
                std::abort();
        }
    } else if (!changes.isEmpty()
        || !checkError.startsWith(QCalibrationValues::incorrectInformation())) {
        std::abort();
    }

    const QString json = dir->filePath(QStringLiteral("out%1.json").arg(counter));
    if (!QCalibrationValues::write(json, PageType, values, identity))
        std::abort();
    QVariantMap again;
    QVariantMap againIdentity;
    const bool reread = QCalibrationValues::read(json, PageType, &again, &error, &againIdentity);
    QFile::remove(json);
    if (!reread || again.keys() != values.keys() || againIdentity != identity)
        std::abort();
    return 0;
}
