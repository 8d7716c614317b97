// Feeds arbitrary bytes as a site inventory file to its reader. Whatever the file holds, a read
// that succeeds gives sites with distinct names in order, each scan with distinct nodes from 1 to
// 127 in order, and writing them gives a document that reads back the same without leaving
// anything out; a read that fails gives no sites and says why. Everything the reader allocates is
// checked for leaks, except for texts with a key twice in one object, where Qt's JSON reader
// leaks the earlier value.
#include "inventory/qinventorystore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QVector>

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

// Whether an object in the text holds a key twice (keys compared as written; a rough scan that
// needs no valid JSON). Qt's JSON reader leaks the earlier value of such a key.
bool hasDuplicateKey(const QByteArray &text)
{
    QVector<QSet<QByteArray>> objects;
    QVector<bool> isObject;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            objects.append(QSet<QByteArray>());
            isObject.append(c == '{');
        } else if ((c == '}' || c == ']') && !objects.isEmpty()) {
            objects.removeLast();
            isObject.removeLast();
        } else if (c == '"') {
            int end = i + 1;
            while (end < text.size() && text.at(end) != '"')
                end += text.at(end) == '\\' ? 2 : 1;
            const QByteArray key = text.mid(i + 1, end - i - 1);
            int next = end + 1;
            while (next < text.size() && QByteArray(" \t\r\n").contains(text.at(next)))
                ++next;
            if (next < text.size() && text.at(next) == ':' && !objects.isEmpty()
                && isObject.last()) {
                if (objects.last().contains(key))
                    return true;
                objects.last().insert(key);
            }
            i = end;
        }
    }
    return false;
}

void checkScan(const InventoryScan &scan)
{
    int last = 0;
    for (const InventoryModule &m : scan.modules) {
        if (m.node <= last || m.node > 127)
            std::abort();
        if (m.serial < -1 || m.serial > 0xFFFFFFFFLL)
            std::abort();
        last = m.node;
    }
    if (!scan.isValid() && !scan.modules.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_inventory";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false"));
        return true;
    }();
    Q_UNUSED(quiet)

    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    QList<InventorySite> sites;
    QString error;
    int skipped = -1;
    // Only a text with a key twice in an object is exempt from leak checking (see above).
    const bool duplicates = hasDuplicateKey(json);
#ifdef HAVE_LSAN_INTERFACE
    if (duplicates)
        __lsan_disable();
#endif
    const bool read = QInventoryStore::fromJson(json, &sites, &error, &skipped);
#ifdef HAVE_LSAN_INTERFACE
    if (duplicates)
        __lsan_enable();
#endif
    if (!read) {
        if (!sites.isEmpty() || error.isEmpty())
            std::abort();
        return 0;
    }
    if (skipped < 0)
        std::abort();
    for (int i = 0; i < sites.size(); ++i) {
        if (sites.at(i).name.isEmpty() || (i > 0 && !(sites.at(i - 1).name < sites.at(i).name)))
            std::abort();
        checkScan(sites.at(i).last);
        checkScan(sites.at(i).previous);
    }

    const QByteArray written = QInventoryStore::toJson(sites);
    QList<InventorySite> again;
    int skippedAgain = -1;
    if (!QInventoryStore::fromJson(written, &again, &error, &skippedAgain) || skippedAgain != 0
        || again.size() != sites.size() || QInventoryStore::toJson(again) != written)
        std::abort();
    return 0;
}
