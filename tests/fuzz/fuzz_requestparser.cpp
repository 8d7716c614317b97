// Feeds arbitrary bytes to the simulator's bridge request parser as a TCP
// stream. Byte 0 gives the size of the pieces the stream arrives in (0: one
// piece) and, in bit 7, whether the parser starts afresh; the parser keeps its
// pending bytes between inputs otherwise. Whatever arrives, every byte fed comes
// out again in an item, as skipped white space or as pending bytes, requests
// carry a bus of 0 or 1 and eight data bytes, and the pending bytes stay below
// the parser's bound.
#include "requestparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QByteArray withoutBlanks(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (!isBlank(c))
            out.append(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static plcsim::RequestParser parser;
    if (size == 0)
        return 0;
    if (data[0] & 0x80)
        parser.reset();
    const int piece = data[0] & 0x7F;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const QByteArray before = parser.pending();
    QByteArray out;
    for (int at = 0; at < stream.size() || (at == 0 && stream.isEmpty());) {
        const int length = piece == 0 ? stream.size() : qMin(piece, stream.size() - at);
        const QList<plcsim::RequestParser::Item> items = parser.feed(stream.mid(at, length));
        for (const plcsim::RequestParser::Item &item : items) {
            if (item.text.isEmpty())
                std::abort();
            if (item.kind == plcsim::RequestParser::Item::SelectBus
                && (item.bus < 0 || item.bus > 1 || item.text.size() != 4))
                std::abort();
            if (item.kind == plcsim::RequestParser::Item::Request
                && (item.bus < 0 || item.bus > 1 || item.frame.bus != item.bus
                    || item.frame.data.size() != 8 || item.frame.id > 0xFFF))
                std::abort();
            out += item.text;
        }
        if (parser.pending().size() >= plcsim::RequestParser::maxPending)
            std::abort();
        at += length;
        if (length == 0)
            break;
    }
    out += parser.pending();
    if (withoutBlanks(out) != withoutBlanks(before + stream))
        std::abort();
    return 0;
}
