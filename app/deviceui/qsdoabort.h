#ifndef QSDOABORT_H
#define QSDOABORT_H

#include <QString>

// The SDO abort codes a module answers with instead of data, and their standard
// texts (translated in the context "SdoAbort").
namespace SdoAbort {

// The standard text of code, or "Unknown abort code".
QString text(quint32 code);

// The code in hex and its text, e.g. 0x06020000 "Object does not exist in the
// object dictionary".
QString describe(quint32 code);

// Whether code is one of the standard abort codes.
bool isKnown(quint32 code);

} // namespace SdoAbort

#endif // QSDOABORT_H
