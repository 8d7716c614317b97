// Feeds arbitrary bytes, read as a JSON document, to the module description
// parser. Whatever nesting, value types and sizes the document holds, parsing
// must end with a bounded number of records.
//
// A level asking for thousands of records (large "rows", "columns" or "count")
// takes the parser up to a second under the sanitizers and would hold the
// fuzzer to a few hundred inputs a second; such levels only repeat the same
// record code, and the record limits are checked by the unit tests. Inputs
// with a level asking for more than MaxRecordsPerLevel records are skipped.
#include "deviceui/qparamdata.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define HAVE_LSAN_INTERFACE 1
#endif
#endif

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

constexpr int MaxRecordsPerLevel = 64;

// Whether every level of the description asks for few records, its keys read
// as the parser reads them.
bool fewRecords(const QVariantMap &map)
{
    QParamData data;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap) {
            if (!fewRecords(it.value().toMap()))
                return false;
        } else {
            data.setKey(it.key(), it.value());
        }
    }
    const qint64 rows = qMax(1, data.rows());
    const qint64 columns = qMax(1, data.columns());
    const qint64 count = qMax(1, data.count());
    return rows * columns <= MaxRecordsPerLevel && count <= MaxRecordsPerLevel;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = [] {
        qInstallMessageHandler(silence);
        return true;
    }();
    Q_UNUSED(installed)

    // Qt's JSON reader leaks the earlier value of a key that an object holds
    // twice; that is not ours to find, so its allocations are exempt from leak
    // checking (everything the parser below allocates is still checked).
#ifdef HAVE_LSAN_INTERFACE
    __lsan_disable();
#endif
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
#ifdef HAVE_LSAN_INTERFACE
    __lsan_enable();
#endif
    const QVariantMap description = doc.toVariant().toMap();
    if (description.isEmpty() || !fewRecords(description))
        return 0;
    const QList<ParamType> records = QParamData::parse(description);
    if (records.size() > 65536)
        abort();
    for (const ParamType &record : records) {
        if (record.dataType < 1 || record.dataType > 3 || !record.widget.isNull())
            abort();
    }
    return 0;
}
