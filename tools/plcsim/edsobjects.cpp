/*
 * Turns a device description file into ObjectSpec entries of a simulated module. findEds resolves
 * the file name to a path, addEdsObjects loads it through QEdsFile and appends one object per
 * entry the module does not already define, and wireType maps each EDS data type to the
 * simulator's type name, which then picks how the default value is written. Limits are carried for
 * every type except bytes.
 */
#include "edsobjects.h"

#include "eds/qedsfile.h"
#include "simlog.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace plcsim {

namespace {

// The simulator's wire type of a data type: its own names for the common ones, "string" for
// visible strings and "bytes" (hexadecimal) for everything else.
QString wireType(int dataType)
{
    // Any type not listed here falls through to "bytes".
    switch (dataType) {
    case QEds::Boolean:
        return QStringLiteral("bool");
    case QEds::Integer8:
        return QStringLiteral("int8");
    case QEds::Unsigned8:
        return QStringLiteral("uint8");
    case QEds::Integer16:
        return QStringLiteral("int16");
    case QEds::Unsigned16:
        return QStringLiteral("uint16");
    case QEds::Integer32:
        return QStringLiteral("int32");
    case QEds::Unsigned32:
        return QStringLiteral("uint32");
    case QEds::Real32:
        return QStringLiteral("float");
    case QEds::VisibleString:
        return QStringLiteral("string");
    }
    return QStringLiteral("bytes");
}

} // namespace

QString findEds(const QString &name, const QString &baseDir)
{
    // An absolute name is only checked for existence; no search directories apply.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? name : QString();
    // Search order: the bus file's directory, its eds subdirectory, then the build-time directory
    // when PLCSIM_SOURCE_EDS is defined; the first regular file wins.
    const QStringList dirs {
        baseDir,
        baseDir + QStringLiteral("/eds"),
#ifdef PLCSIM_SOURCE_EDS
        QStringLiteral(PLCSIM_SOURCE_EDS),
#endif
    };
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool addEdsObjects(ModuleSpec *module, const QString &baseDir, QString *error)
{
    // A module without a description file is left as it is, with success.
    if (module->eds.isEmpty())
        return true;
    const QString where = QStringLiteral("module %1: ").arg(module->node);
    const QString path = findEds(module->eds, baseDir);
    if (path.isEmpty()) {
        *error = where + QStringLiteral("device description %1 not found").arg(module->eds);
        return false;
    }
    QEdsFile eds;
    if (!eds.load(path)) {
        *error = where + QStringLiteral("%1: %2").arg(path, eds.errorString());
        return false;
    }
    for (const QEdsWarning &w : eds.warnings())
        logEvent(where + w.toString());
    // Keys pack index and subindex as (index << 8) | subindex, so 0x1018 subindex 2 gives
    // 0x101802; entries with a listed key are skipped below.
    QSet<quint32> listed;
    for (const ObjectSpec &o : qAsConst(module->objects))
        listed.insert((quint32(o.index) << 8) | o.subindex);
    // $NODEID expressions resolve with the file's own node id when it is above 0, else with the
    // module's node.
    const int node = eds.nodeId() > 0 ? eds.nodeId() : module->node;
    int added = 0;
    const QList<QEdsEntry> entries = eds.entries();
    for (const QEdsEntry &e : entries) {
        if (listed.contains((quint32(e.index) << 8) | quint32(e.subindex)))
            continue;
        // The module's identity is the bus file's.
        if (e.index == 0x1018 && e.subindex >= 1 && e.subindex <= 4)
            continue;
        ObjectSpec o;
        o.index = quint16(e.index);
        o.subindex = quint8(e.subindex);
        o.type = wireType(e.dataType);
        o.readOnly = !e.isWritable();
        o.writeOnly = !e.isReadable();
        // Conversion follows the wire type: bytes as hex of the encoded value, strings as text,
        // floats as double, the other types through QEds text.
        const QVariant value = e.value(node);
        if (value.isValid()) {
            if (o.type == QLatin1String("bytes"))
                o.value = QString::fromLatin1(QEds::encode(e.dataType, value).toHex());
            else if (o.type == QLatin1String("string"))
                o.value = value.toString();
            else if (o.type == QLatin1String("float"))
                o.value = value.toDouble();
            else
                o.value = QEds::toText(e.dataType, value);
        } else if (o.type == QLatin1String("bytes") && QEds::typeSize(e.dataType) > 0) {
            // A bytes object without a default still gets zeros, two hex digits per byte: a 4-byte
            // type gives "00000000"; a type of zero or unknown size stays without a value.
            o.value = QString(QEds::typeSize(e.dataType) * 2, QLatin1Char('0'));
        }
        const QVariant low = e.low(node);
        const QVariant high = e.high(node);
        // A missing bound becomes -1e300 or 1e300, so only the given side restricts the value.
        if ((low.isValid() || high.isValid()) && o.type != QLatin1String("bytes")) {
            o.limited = true;
            o.low = low.isValid() ? low.toDouble() : -1e300;
            o.high = high.isValid() ? high.toDouble() : 1e300;
        }
        module->objects.append(o);
        // added counts only the appended entries, for the log line below.
        ++added;
    }
    logEvent(where
        + QStringLiteral("%1 objects from %2").arg(added).arg(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace plcsim
