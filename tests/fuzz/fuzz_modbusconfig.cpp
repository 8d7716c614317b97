// Feeds arbitrary bytes, read as a JSON document, to the Modbus address
// configuration parser as its settings tree. Whatever the settings hold, the
// register map is built in bounded time, its addresses come in ascending order,
// every record found by address has a sane size and bit, and a record with a
// path is found again by that path.
//
// A register group repeated thousands of times (large "size", "count" or
// "counts") takes the parser and the checks below tens of milliseconds under
// the sanitizers and would hold the fuzzer to a few dozen inputs a second; such
// maps only repeat the same record code, and the address limits are checked by
// the unit tests. Inputs whose groups cover more than MaxWords words in all are
// skipped.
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

constexpr qint64 MaxWords = 4096;

// Whether the register groups of the settings cover few words, their "size",
// "count" and "counts" read as the parser reads them.
bool fewWords(const QVariantMap &settings)
{
    qint64 total = 0;
    for (const QVariant &group : settings) {
        const QVariantMap items = group.toMap();
        qint64 size = 1;
        qint64 count = 1;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            const QString item = it.key().trimmed().toLower();
            if (item == QLatin1String("size"))
                size = qMax(1, it.value().toInt());
            else if (item == QLatin1String("count"))
                count = qMax(count, qint64(it.value().toInt()));
            else if (item == QLatin1String("counts"))
                count = qMax(count, qint64(QKvoModbusConfigureParser::toMap(it.value()).size()));
        }
        // Without a "size" a group takes the words of its format (four at most): count four.
        total += qMax<qint64>(4, size) * count;
        if (total > MaxWords)
            return false;
    }
    return true;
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
    if (!fewWords(settings))
        return 0;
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
