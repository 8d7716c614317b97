/*
 * Answers product questions by product code from a fixed table, and finds descriptions in the
 * property store. family() scans the table linearly, and needsChannelEnable() and
 * channelEnableCodes() are built on it. productCodePath() reads each "productCode" entry under the
 * device descriptions, parses it with toAutoBase and returns the first match. descriptionPath()
 * trims that path to its directory.
 */
#include "deviceui/qproductcatalog.h"

#include "qpropertyservice.h"

namespace ProductCatalog {

namespace {

struct Product
{
    quint32 code;
    ProductFamily family;
};

// Codes missing from this table fall to ProductFamily::Other in family(). Adding a code here also
// changes channelEnableCodes().
const Product Products[] = {
    {100516008u, ProductFamily::Input16},
    {100516108u, ProductFamily::Input16},
    {100576108u, ProductFamily::Input16},
    {100513016u, ProductFamily::Input13},
    {100513116u, ProductFamily::Input13},
    {100514008u, ProductFamily::CurrentOutput},
    {100514108u, ProductFamily::CurrentOutput},
    {100574008u, ProductFamily::CurrentOutput},
    {100574108u, ProductFamily::CurrentOutput},
};

// Glob pattern: the "*" matches each device directory, so one query lists every description's
// product code entry.
const char DescriptionsPattern[] = "/config/devices/*/productCode";

// The path without its last segment, cut at the last run of "/" or "\\".
QString parentPath(const QString &path)
{
    int cut = -1;
    for (int i = path.size() - 1; i >= 0; --i) {
        if (path.at(i) == QLatin1Char('/') || path.at(i) == QLatin1Char('\\')) {
            cut = i;
            // Skips a whole run of separators. For "a/b//c", the scan finds "/" at 4, steps back
            // to 3 and returns "a/b". A path with no separator, or with only a leading one as in
            // "/x", gives an empty string.
            while (cut > 0
                && (path.at(cut - 1) == QLatin1Char('/') || path.at(cut - 1) == QLatin1Char('\\')))
                --cut;
            break;
        }
    }
    return cut < 0 ? QString() : path.left(cut);
}

} // namespace

ProductFamily family(quint32 productCode)
{
    for (const Product &product : Products) {
        if (product.code == productCode)
            return product.family;
    }
    return ProductFamily::Other;
}

bool needsChannelEnable(quint32 productCode)
{
    // Only the CurrentOutput family needs its channels enabled.
    return family(productCode) == ProductFamily::CurrentOutput;
}

QList<quint32> channelEnableCodes()
{
    QList<quint32> codes;
    for (const Product &product : Products) {
        if (needsChannelEnable(product.code))
            codes << product.code;
    }
    return codes;
}

bool hasModeSelector(quint32 productCode)
{
    return productCode == ModeSelectorProduct;
}

bool hasModeSelector(const QString &productCodeText)
{
    // Compares decimal text only, so hex text such as "0x..." never matches even when its value is
    // equal.
    return productCodeText.trimmed() == QString::number(ModeSelectorProduct);
}

bool isModeSelectorDescription(const QString &descriptionPath)
{
    return descriptionPath.contains(QLatin1String("576116"));
}

QString productCodePath(quint32 productCode)
{
    QAbstractPropertyService *store = QPropertyService::instance();
    const QStringList paths = store->findPropertys(QLatin1String(DescriptionsPattern));
    for (const QString &p : paths) {
        qint64 code = 0;
        // The range check runs on the full 64-bit value, so "4294967297" is rejected even though
        // quint32 truncates it to 1. Negative values, including overflowed unsigned parses, are
        // rejected as well.
        if (toAutoBase(store->readProperty(p).toString(), &code) && quint32(code) == productCode
            && code >= 0 && code <= 0xFFFFFFFFLL)
            return p;
    }
    return QString();
}

QString descriptionPath(quint32 productCode)
{
    return parentPath(productCodePath(productCode));
}

bool toAutoBase(const QVariant &value, qint64 *result)
{
    bool ok = false;
    qint64 v = 0;
    if (value.type() == QVariant::String || value.type() == QVariant::ByteArray) {
        const QString text = value.toString().trimmed();
        // Base 0 lets Qt pick the base from the prefix. Values above the qint64 maximum fail here
        // and are retried as unsigned, and the cast then wraps them to negative.
        v = text.toLongLong(&ok, 0);
        if (!ok)
            v = qint64(text.toULongLong(&ok, 0));
    } else if (value.isValid()) {
        // Non-text values such as numbers or bools go through QVariant's own numeric conversion,
        // which sets ok.
        v = value.toLongLong(&ok);
    }
    if (ok && result)
        *result = v;
    return ok;
}

} // namespace ProductCatalog
