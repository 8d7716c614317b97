// Feeds arbitrary bytes, read as a JSON document, to the module description
// parser. Whatever nesting, value types and sizes the document holds, parsing
// must end with a bounded number of records.
#include "deviceui/model/qparamdata.h"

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
    if (description.isEmpty())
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
