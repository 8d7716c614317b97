// Splits the bridge's TCP byte stream into bus selections ("can0", "can1")
// and requests ("cansend canN ID#16 hex digits"). The stream has no line
// terminators, so a request ends after its 16th data digit; white space
// between items is tolerated. Anything else is reported as garbage and
// skipped up to the next "can".
#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QList>

namespace plcsim {

class RequestParser
{
public:
    struct Item
    {
        enum Kind { SelectBus, Request, Garbage } kind = Garbage;
        int bus = 0;
        CanFrame frame;
        QByteArray text; // the bytes the item was made of
    };

    QList<Item> feed(const QByteArray &bytes);
    void reset() { m_buffer.clear(); }
    QByteArray pending() const { return m_buffer; }

    static constexpr int maxPending = 4096;

private:
    enum Result { Complete, NeedMore, Invalid };
    Result parseOne(Item *item, int *consumed) const;

    QByteArray m_buffer;
};

} // namespace plcsim
