// Feeds arbitrary bytes, read as a JSON document, to the Modbus address
// configuration parser as its settings tree. Whatever the settings hold, the
// register map is built in bounded time, its addresses come in ascending order,
// every record found by address has a sane size and bit, and a record with a
// path is found again by that path.
#include "qkvomodbusconfigureparser.h"

#include <QJsonDocument>
#include <QLoggingCategory>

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
    // twice; that is not ours to find (everything the parser allocates is checked).
#ifdef HAVE_LSAN_INTERFACE
    __lsan_disable();
#endif
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
#ifdef HAVE_LSAN_INTERFACE
    __lsan_enable();
#endif
    const QVariantMap settings = doc.toVariant().toMap();
    const QKvoModbusConfigureParser parser(settings);

    const QList<int> addresses = parser.addresses();
    for (int i = 1; i < addresses.size(); ++i)
        if (addresses.at(i - 1) >= addresses.at(i))
            std::abort();
    for (int address : addresses) {
        const QList<WordInfo *> records = parser.datas(address);
        for (WordInfo *record : records) {
            if (!record || record->size < 1 || record->size > 0x10000 || record->bit >= 16)
                std::abort();
            if (!trimmedSeparator(record->path).isEmpty() && !parser.data(record->path))
                std::abort();
        }
        for (const QAddressBits &bit : parser.bits(address)) {
            if (bit.bit < 0 || bit.bit >= 16)
                std::abort();
            (void)parser.data(address, bit.bit);
        }
        (void)parser.isWord(address);
        (void)parser.data(address);
    }
    return 0;
}
