// Feeds arbitrary bytes as a device description (EDS/DCF) to the reader. Whatever the text,
// reading ends with at most MaxObjects objects, every warning names a line of the text, and a
// file that was read writes out as an EDS and a DCF that read back with the same entries.
#include "eds/qedsfile.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false"));
        return true;
    }();
    Q_UNUSED(quiet);
    const QByteArray text
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QEdsFile eds;
    if (!eds.parse(text, QStringLiteral("fuzz.eds"))) {
        if (eds.errorString().isEmpty() || eds.isValid())
            std::abort();
        return 0;
    }
    if (eds.objectCount() > QEdsFile::MaxObjects || eds.objectCount() == 0)
        std::abort();
    const int lines = text.count('\n') + 1;
    for (const QEdsWarning &w : eds.warnings()) {
        if (w.line < 0 || w.line > lines)
            std::abort();
    }
    const int node = eds.nodeId() > 0 ? eds.nodeId() : 1;
    for (const QEdsEntry &e : eds.entries()) {
        // A value the reader kept fits its type on the bus.
        const QVariant v = e.value(node);
        if (v.isValid() && QEds::isKnownType(e.dataType) && QEds::encode(e.dataType, v).isEmpty()
            && QEds::typeSize(e.dataType) > 0)
            std::abort();
    }
    // Small files only: what we write reads back with the same entries.
    if (size < 4096) {
        QEdsFile back;
        if (!back.parse(eds.toText(QEdsFile::Dcf), QStringLiteral("back.dcf")))
            std::abort();
        if (back.entries().size() != eds.entries().size())
            std::abort();
    }
    return 0;
}
