// Feeds arbitrary bytes, read as a JSON document, to the module description
// parser. Whatever nesting, value types and sizes the document holds, parsing
// must end with a bounded number of records.
#include "qparamdata.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

    const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QVariantMap description = doc.toVariant().toMap();
    if (description.isEmpty())
        return 0;
    const QList<ParamType> records = QParamData::parse(description);
    if (records.size() > 65536)
        abort();
    for (const ParamType &record : records) {
        if (record.dataType < 1 || record.dataType > 3 || record.widget)
            abort();
    }
    return 0;
}
