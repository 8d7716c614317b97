// Feeds arbitrary datagrams to the candump stream worker's parse and pairing path, and each of
// their lines to the packet parser. Byte 0 advances the worker's clock (in 100 ms steps) so that
// the presence and pending-age rules run too; the rest is the datagram. The worker keeps its
// state between inputs, with small pending bounds so that they are reached.
#include "plclink/qcandumpstreamworker.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QCandumpStreamWorker *worker()
{
    static int argc = 1;
    static char name[] = "fuzz_candump";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QCandumpStreamWorker *instance = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        auto *created = new QCandumpStreamWorker(nullptr, nullptr);
        created->setPendingLimits(64, 5000);
        QObject::connect(created, &QCandumpWorker::questionAnswered,
            [](const QCANPacket &q, const QCANPacket &a) {
                if (!QCANPacket::pairs(q, a) || q.node() != a.node())
                    std::abort();
            });
        return created;
    }();
    return instance;
}

void checkPacket(const QByteArray &line)
{
    const QCANPacket p(line);
    if (!p.isValid())
        return;
    if (p.id > 0x7FF || p.command > 0xFF || p.index > 0xFFFF || p.subindex > 0xFF
        || p.data.size() > 4)
        std::abort();
    // The canonical line of the packet parses back to the same packet.
    const QByteArray canonical
        = "  can0  " + QByteArray::number(p.id, 16) + "   [8]  " + p.toByteArray().toHex(' ');
    if (QCANPacket(canonical) != p)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static qint64 now = 1000000;
    QCandumpStreamWorker *w = worker();
    if (size == 0)
        return 0;
    now += qint64(data[0]) * 100;
    const QByteArray datagram(reinterpret_cast<const char *>(data + 1), int(size - 1));
    w->processDatagram(datagram, now);
    if (w->pendingRequestCount() > 64 || w->pendingAnswerCount() > 64)
        std::abort();
    const auto presence = w->presence();
    for (auto it = presence.cbegin(); it != presence.cend(); ++it)
        if (it.key() < 1 || it.key() > 127 || now - it.value() > w->presenceTimeout())
            std::abort();
    for (const QByteArray &line : datagram.split('\n'))
        checkPacket(line);
    return 0;
}
