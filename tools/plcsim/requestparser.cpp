/*
 * Turns an unterminated byte stream into bus selections, requests and garbage items. feed appends
 * to a persistent buffer, strips leading blanks, and has parseOne match one item at the buffer's
 * start. parseOne reports Complete with a byte count, NeedMore when the buffer ends inside an
 * item, or Invalid. Complete items are cut off the buffer, and NeedMore waits for more bytes until
 * maxPending is reached. Anything else is cut off as a garbage item up to a resynchronisation
 * point, so each pass of feed's loop removes at least one byte.
 */
#include "requestparser.h"

#include <cctype>

namespace plcsim {

namespace {
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

RequestParser::Result RequestParser::parseOne(Item *item, int *consumed) const
{
    const QByteArray &b = m_buffer;
    const int n = b.size();
    int p = 0;
    // Matches `literal` at p; NeedMore when the buffer ends inside it.
    auto literal = [&](const char *text) {
        for (; *text; ++text, ++p) {
            if (p >= n)
                return NeedMore;
            if (b.at(p) != *text)
                return Invalid;
        }
        return Complete;
    };
    // "0" or "1", then one or more blanks.
    auto busNumber = [&](int *bus) {
        if (p >= n)
            return NeedMore;
        if (b.at(p) != '0' && b.at(p) != '1')
            return Invalid;
        *bus = b.at(p++) - '0';
        if (p >= n)
            return NeedMore;
        if (b.at(p) != ' ')
            return Invalid;
        while (p < n && b.at(p) == ' ')
            ++p;
        return Complete;
    };

    Result r = literal("can");
    if (r != Complete)
        return r;
    if (p >= n)
        return NeedMore;
    if (b.at(p) == '0' || b.at(p) == '1') {
        // 'c' is a hex digit but may begin the next item, so "can0can1" gives two selections,
        // while "can0x" or "can10" is rejected. With only four bytes buffered, the selection is
        // accepted at once.
        if (n > 4 && isHex(b.at(4)) && b.at(4) != 'c')
            return Invalid; // "can10", "can0x"...
        item->kind = Item::SelectBus;
        item->bus = b.at(3) - '0';
        *consumed = 4;
        return Complete;
    }
    int bus = 0;
    if ((r = literal("send ")) != Complete)
        return r;
    while (p < n && b.at(p) == ' ')
        ++p;
    if ((r = literal("can")) != Complete || (r = busNumber(&bus)) != Complete)
        return r;
    const int idStart = p;
    // Reads at most three id digits: in "123#" the loop stops on '#', while in "1234#" it stops on
    // '4', which then fails the '#' test.
    while (p < n && isHex(b.at(p)) && p - idStart < 3)
        ++p;
    if (p >= n)
        return NeedMore;
    if (p == idStart || b.at(p) != '#')
        return Invalid;
    const QByteArray idText = b.mid(idStart, p - idStart);
    ++p;
    const int dataStart = p;
    // Exactly 16 data digits end a request, since nothing terminates it. For example, "cansend
    // can1 123#0011223344556677" gives id 0x123, 8 data bytes and consumed 33.
    while (p < n && p - dataStart < 16) {
        if (!isHex(b.at(p)))
            return Invalid;
        ++p;
    }
    if (p - dataStart < 16)
        return NeedMore;
    item->kind = Item::Request;
    item->bus = bus;
    item->frame.bus = bus;
    item->frame.id = quint16(idText.toUInt(nullptr, 16));
    item->frame.data = QByteArray::fromHex(b.mid(dataStart, 16));
    *consumed = p;
    return Complete;
}

QList<RequestParser::Item> RequestParser::feed(const QByteArray &bytes)
{
    QList<Item> items;
    m_buffer += bytes;
    for (;;) {
        int skip = 0;
        while (skip < m_buffer.size() && isBlank(m_buffer.at(skip)))
            ++skip;
        m_buffer.remove(0, skip);
        if (m_buffer.isEmpty())
            break;
        Item item;
        int consumed = 0;
        const Result r = parseOne(&item, &consumed);
        if (r == Complete) {
            item.text = m_buffer.left(consumed);
            m_buffer.remove(0, consumed);
            items.append(item);
            continue;
        }
        // An unfinished item that has reached maxPending bytes is no longer awaited and is
        // resynchronised like an invalid one.
        if (r == NeedMore && m_buffer.size() < maxPending)
            break;
        // Resynchronise at the next "can" (or at a tail that may begin one).
        // A broken request is skipped whole, its own "canN" included.
        int from = 1;
        // Searching past the request's inner "can" keeps its "canN" from being parsed as a bus
        // selection. Otherwise the search starts at 1, so at least one byte is dropped.
        if (m_buffer.startsWith("cansend")) {
            const int inner = m_buffer.indexOf("can", 7);
            from = inner < 0 ? 7 : inner + 1;
        }
        int next = m_buffer.indexOf("can", from);
        if (next < 0) {
            next = m_buffer.size();
            // With no "can" ahead, a tail "ca" or "c" is kept: "xyzca" gives garbage "xyz". The
            // size > keep test keeps the garbage at least one byte long.
            for (int keep = 2; keep >= 1; --keep) {
                if (m_buffer.size() > keep && QByteArray("can").startsWith(m_buffer.right(keep))) {
                    next = m_buffer.size() - keep;
                    break;
                }
            }
        }
        Item garbage;
        garbage.kind = Item::Garbage;
        garbage.text = m_buffer.left(next);
        m_buffer.remove(0, next);
        items.append(garbage);
    }
    return items;
}

} // namespace plcsim
