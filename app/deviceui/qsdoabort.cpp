/*
 * Maps SDO abort codes to readable text. A constant table, sorted by code, pairs each code with an
 * untranslated string. find() looks a code up by binary search, text() translates the match,
 * describe() adds the hex code in front and isKnown() reports whether the search hit.
 */
#include "deviceui/qsdoabort.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

// text points at the untranslated source string. Translation happens only when text() runs, so a
// language change takes effect on the next call.
struct AbortText
{
    quint32 code;
    const char *text;
};

// Sorted by code.
constexpr AbortText abortTexts[] = {
    {0x05030000, QT_TRANSLATE_NOOP("SdoAbort", "Toggle bit not alternated")},
    {0x05040000, QT_TRANSLATE_NOOP("SdoAbort", "SDO protocol timed out")},
    {0x05040001,
        QT_TRANSLATE_NOOP("SdoAbort", "Client/server command specifier not valid or unknown")},
    {0x05040002, QT_TRANSLATE_NOOP("SdoAbort", "Invalid block size (block mode only)")},
    {0x05040003, QT_TRANSLATE_NOOP("SdoAbort", "Invalid sequence number (block mode only)")},
    {0x05040004, QT_TRANSLATE_NOOP("SdoAbort", "CRC error (block mode only)")},
    {0x05040005, QT_TRANSLATE_NOOP("SdoAbort", "Out of memory")},
    {0x06010000, QT_TRANSLATE_NOOP("SdoAbort", "Unsupported access to an object")},
    {0x06010001, QT_TRANSLATE_NOOP("SdoAbort", "Attempt to read a write only object")},
    {0x06010002, QT_TRANSLATE_NOOP("SdoAbort", "Attempt to write a read only object")},
    {0x06020000, QT_TRANSLATE_NOOP("SdoAbort", "Object does not exist in the object dictionary")},
    {0x06040041, QT_TRANSLATE_NOOP("SdoAbort", "Object cannot be mapped to the PDO")},
    {0x06040042,
        QT_TRANSLATE_NOOP("SdoAbort",
            "The number and length of the objects to be mapped would exceed PDO "
            "length")},
    {0x06040043, QT_TRANSLATE_NOOP("SdoAbort", "General parameter incompatibility reason")},
    {0x06040047, QT_TRANSLATE_NOOP("SdoAbort", "General internal incompatibility in the device")},
    {0x06060000, QT_TRANSLATE_NOOP("SdoAbort", "Access failed due to a hardware error")},
    {0x06070010,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Data type does not match, length of service parameter does "
            "not match")},
    {0x06070012,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Data type does not match, length of service parameter too "
            "high")},
    {0x06070013,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Data type does not match, length of service parameter too "
            "low")},
    {0x06090011, QT_TRANSLATE_NOOP("SdoAbort", "Sub-index does not exist")},
    {0x06090030, QT_TRANSLATE_NOOP("SdoAbort", "Invalid value for parameter (download only)")},
    {0x06090031,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Value of parameter written too high (download "
            "only)")},
    {0x06090032,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Value of parameter written too low (download "
            "only)")},
    {0x06090036, QT_TRANSLATE_NOOP("SdoAbort", "Maximum value is less than minimum value")},
    {0x060A0023, QT_TRANSLATE_NOOP("SdoAbort", "Resource not available: SDO connection")},
    {0x08000000, QT_TRANSLATE_NOOP("SdoAbort", "General error")},
    {0x08000020,
        QT_TRANSLATE_NOOP("SdoAbort", "Data cannot be transferred or stored to the application")},
    {0x08000021,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Data cannot be transferred or stored to the application "
            "because of local control")},
    {0x08000022,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Data cannot be transferred or stored to the application "
            "because of the present device state")},
    {0x08000023,
        QT_TRANSLATE_NOOP("SdoAbort",
            "Object dictionary dynamic generation fails or no object "
            "dictionary is present")},
    {0x08000024, QT_TRANSLATE_NOOP("SdoAbort", "No data available")},
};

const AbortText *find(quint32 code)
{
    // lower_bound returns the first entry whose code is not less than the one sought. The
    // comparator takes the element first and the searched value second, as lower_bound requires.
    const auto it = std::lower_bound(std::begin(abortTexts), std::end(abortTexts), code,
        [](const AbortText &e, quint32 c) { return e.code < c; });
    // lower_bound can stop on a larger neighbour, so only an exact code counts. Past-the-end or a
    // different code gives null.
    return it != std::end(abortTexts) && it->code == code ? it : nullptr;
}

} // namespace

namespace SdoAbort {

QString text(quint32 code)
{
    if (const AbortText *e = find(code))
        return QCoreApplication::translate("SdoAbort", e->text);
    // The fallback text is looked up in the same "SdoAbort" context, so it is translated like the
    // table entries.
    return QCoreApplication::translate("SdoAbort", "Unknown abort code");
}

QString describe(quint32 code)
{
    // Zero-padded to 8 digits, and toUpper applies only to the digits, so the "0x" stays
    // lowercase. For 0x0503000A, which is not in the table, the result is 0x0503000A "Unknown
    // abort code".
    const QString hex = QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("0x%1 \"%2\"").arg(hex, text(code));
}

bool isKnown(quint32 code)
{
    return find(code) != nullptr;
}

} // namespace SdoAbort
