// Feeds arbitrary datagrams to the UDP configuration link's receive path.
// Byte 0 picks the sender (bit 0: the handshake peer or a stranger) and
// whether enciphered mode is reset first (bit 1); the rest is the datagram.
// The link keeps its state between inputs, so a handshake that succeeds
// makes later inputs go through the decipher path.
#include "tavrixconf.h"
#include "tavrixconf_p.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {

TavrixConf *link()
{
    static int argc = 1;
    static char name[] = "fuzz_handshake";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TavrixConf *instance = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("tavrixconf.debug=false"));
        auto *created = new TavrixConf;
        QObject::connect(created, &TavrixConf::udpDatagram, [](const QString &text) {
            volatile int sink = text.size();
            (void)sink;
        });
        return created;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    TavrixConfPrivate *d = TavrixConfPrivate::get(link());
    const QHostAddress peer(QStringLiteral("127.0.0.2"));
    d->peer = peer;
    if (data[0] & 0x02)
        d->enciphered = false;
    const QHostAddress sender = (data[0] & 0x01) ? QHostAddress(QStringLiteral("127.0.0.3")) : peer;
    const QByteArray datagram(reinterpret_cast<const char *>(data + 1), int(size - 1));
    d->handleDatagram(datagram, sender);
    if (d->enciphered) {
        // Enciphering arbitrary text must give exactly one block.
        const QByteArray block = d->encipher(QString::fromLatin1(datagram));
        if (block.size() != TavrixConfPrivate::BlockSize)
            __builtin_trap();
    }
    return 0;
}
