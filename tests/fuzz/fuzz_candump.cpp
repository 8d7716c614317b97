// Feeds arbitrary datagrams to the bus reader's sorting (what reaches the worker's thread), to
// the candump stream worker's parse and pairing path, and each of their lines to the packet
// parser. A datagram whose lines the worker files (a request, an answer, a module's first
// heartbeat) must be among those the reader hands on. Byte 0 advances the worker's clock (in 100 ms
// steps) so that the presence and pending-age rules run too; the rest is the datagram. The worker
// keeps its state between inputs, with small pending bounds so that they are reached.
#include "plclink/qbusdatagramreader.h"
#include "plclink/qcandumpstreamworker.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int answered = 0;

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
                ++answered;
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
    // Sorting only: no descriptor, no thread.
    static QBusDatagramReader reader(-1, nullptr);
    now += qint64(data[0]) * 100;
    const QByteArray datagram(reinterpret_cast<const char *>(data + 1), int(size - 1));
    reader.queue(datagram.constData(), datagram.size(), now);
    QBusDatagramReader::Datagram handedOn;
    bool forwarded = false;
    while (reader.take(&handedOn)) {
        if (forwarded || handedOn.time != now || handedOn.foreign
            || handedOn.text
                != datagram.left(int(qstrnlen(datagram.constData(), uint(datagram.size())))))
            std::abort();
        forwarded = true;
    }
    const int requests = w->pendingRequestCount();
    const int answers = w->pendingAnswerCount();
    const int answeredBefore = answered;
    const int known = w->presence().size();
    w->processDatagram(datagram, now);
    const bool filed = answered != answeredBefore || w->pendingRequestCount() > requests
        || w->pendingAnswerCount() > answers || w->presence().size() > known;
    if (filed && !forwarded)
        std::abort();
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
