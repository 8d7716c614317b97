/*
 * Builds an EDS object dictionary from a parsed module description. dataTypeOf maps each record's
 * Qt type id to an EDS data type; fromDescription first adds the fixed identity objects, then one
 * entry per usable record, then turns each index into a variable or a record with a sub-index
 * count, and finally sets device and file info.
 */
#include "eds/qedsdescription.h"

#include "deviceui/qparamdata.h"

#include <QMetaType>

namespace QEdsDescription {

// Returns 0 for any type without an EDS counterpart; fromDescription skips such records.
int dataTypeOf(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
        return QEds::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
        return QEds::Integer8;
    case QMetaType::UChar:
    case QParamData::ButtonType:
        return QEds::Unsigned8;
    case QMetaType::Short:
        return QEds::Integer16;
    case QMetaType::UShort:
        return QEds::Unsigned16;
    case QMetaType::Int:
    case QMetaType::Long:
        return QEds::Integer32;
    case QMetaType::UInt:
    case QMetaType::ULong:
        return QEds::Unsigned32;
    case QMetaType::LongLong:
        return QEds::Integer64;
    case QMetaType::ULongLong:
        return QEds::Unsigned64;
    case QMetaType::Float:
        return QEds::Real32;
    case QMetaType::Double:
        return QEds::Real64;
    case QMetaType::QString:
        return QEds::VisibleString;
    }
    return 0;
}

QEdsFile fromDescription(
    const QVariantMap &description, quint32 productCode, const QString &productName)
{
    QMap<int, QEdsObject> objects;
    // The first entry added for an index and sub-index wins and later duplicates are dropped, so
    // the identity entries added first cannot be replaced by description records; an object takes
    // the name of its first entry.
    const auto add = [&objects](int index, int subindex, const QString &name, int dataType,
                         QEds::Access access, const QString &low = QString(),
                         const QString &high = QString()) {
        QEdsObject &o = objects[index];
        o.index = index;
        if (o.entries.contains(subindex))
            return;
        QEdsEntry e;
        e.index = index;
        e.subindex = subindex;
        e.name = name;
        e.dataType = dataType;
        e.access = access;
        e.lowLimit = low;
        e.highLimit = high;
        o.entries.insert(subindex, e);
        if (o.name.isEmpty())
            o.name = name;
    };
    add(0x1000, 0, QStringLiteral("Device type"), QEds::Unsigned32, QEds::ReadOnly);
    add(0x1018, 1, QStringLiteral("Vendor-ID"), QEds::Unsigned32, QEds::ReadOnly);
    add(0x1018, 2, QStringLiteral("Product code"), QEds::Unsigned32, QEds::ReadOnly);
    add(0x1018, 3, QStringLiteral("Revision number"), QEds::Unsigned32, QEds::ReadOnly);
    add(0x1018, 4, QStringLiteral("Serial number"), QEds::Unsigned32, QEds::ReadOnly);
    // Replaces the name "Vendor-ID" taken from the first 0x1018 entry.
    objects[0x1018].name = QStringLiteral("Identity object");
    objects[0x1018].entries[2].defaultValue = QString::number(productCode);

    const QList<ParamType> records = QParamData::parse(description);
    for (const ParamType &r : records) {
        const int type = dataTypeOf(r.type);
        // Skipped as well: indices beyond 16 bits and sub-indices beyond 8 bits.
        if (!type || r.index < 0 || r.index > 0xFFFF || r.subindex < 0 || r.subindex > 0xFF)
            continue;
        QString low, high;
        const QVariantList range = r.dcRange.toList();
        // Limits only for numeric types with a two-element range whose ends both parse in that
        // type and pass QEds::withinLimits; otherwise the entry has none.
        if (range.size() == 2 && (QEds::isInteger(type) || QEds::isReal(type))) {
            const QVariant lo = QEds::parseValue(type, range.at(0).toString());
            const QVariant hi = QEds::parseValue(type, range.at(1).toString());
            if (lo.isValid() && hi.isValid() && QEds::withinLimits(type, lo, QVariant(), hi)) {
                low = QEds::toText(type, lo);
                high = QEds::toText(type, hi);
            }
        }
        // Only the last '/' segment names the entry, e.g. "Motor/Speed" gives "Speed".
        add(r.index, r.subindex, r.name.section(QLatin1Char('/'), -1), type,
            r.readOnly ? QEds::ReadOnly : QEds::ReadWrite, low, high);
    }

    QEdsFile eds;
    // Iterates a copy of each object in ascending index order, so the changes below go into the
    // inserted copy.
    for (QEdsObject o : qAsConst(objects)) {
        // Only an object whose sole entry is sub-index 0 is a variable, e.g. 0x1000; anything else
        // is a record.
        const bool variable = o.entries.size() == 1 && o.entries.contains(0);
        o.objectType = variable ? QEds::Var : QEds::Record;
        // A record lacking sub-index 0 gets a count entry holding its highest sub-index, e.g.
        // 0x1018 with subs 1 to 4 gets "4", and its name becomes "Object 0x1018".
        if (!variable && !o.entries.contains(0)) {
            QEdsEntry count;
            count.index = o.index;
            count.name = QStringLiteral("Highest sub-index supported");
            count.dataType = QEds::Unsigned8;
            count.access = QEds::ReadOnly;
            count.defaultValue = QString::number(o.entries.lastKey());
            o.entries.insert(0, count);
            o.name = QStringLiteral("Object 0x%1").arg(o.index, 4, 16, QLatin1Char('0'));
        }
        if (variable)
            o.entries[0].objectType = QEds::Var;
        // Variables have no sub-number (-1); records count every entry including sub-index 0, e.g.
        // 5 for 0x1018.
        o.subNumber = variable ? -1 : o.entries.size();
        eds.insertObject(o);
    }
    QEdsDeviceInfo info;
    info.productNumber = productCode;
    info.haveProductNumber = true;
    // An empty productName falls back to the description's "name" value.
    info.productName = productName.isEmpty() ? description.value(QStringLiteral("name")).toString()
                                             : productName;
    // A fixed set of baud rates, whatever the description holds.
    info.baudRates = {125, 250, 500};
    eds.setDeviceInfo(info);
    eds.setFileInfo(QStringLiteral("Description"),
        QStringLiteral("Objects of module description %1").arg(info.productName));
    return eds;
}

} // namespace QEdsDescription
