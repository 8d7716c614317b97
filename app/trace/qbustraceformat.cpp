/*
 * Reads and writes CAN frame traces as text in three formats: candump log, Vector ASC and PEAK
 * TRC. QBusTraceFormat maps each format to a short name, a file suffix and a dialog filter, and
 * picks a format from the first non-blank line of a file's head. QBusTraceWriter turns
 * QBusTraceLine records into text. It writes the format's header on the first append, takes every
 * time relative to that header's start, and collects text in a chunk that goes to the device once
 * it reaches ChunkBytes. QBusTraceReader reads the device in 64 KiB blocks and splits it into
 * lines; header lines set state kept across lines (start time, number base, relative times, TRC
 * columns), and lines it cannot use are counted in m_skipped. QBusTraceFile puts a writer over a
 * QCheckedSaveFile that is committed only by a successful close and cancelled otherwise.
 */
#include "trace/qbustraceformat.h"
#include "shell/hextext.h"
#include "shell/qcheckedsavefile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QTime>

#include <cstdio>
#include <cstring>

namespace {

using HexText::isBlank;
using HexText::isDecimal;

// Microseconds in a day; the cap on the time of day read from a TRC start time.
constexpr qint64 UsPerDay = 86400LL * 1000000;
// The id given to every error frame read from ASC or TRC, whatever cause the file records.
constexpr quint32 BusErrorClass = 0x80; // CAN_ERR_BUSERROR: an error frame of unknown cause

// Indexed by month - 1; written into ASC dates and matched without regard to case when they are
// read.
const char *const MonthNames[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by QDate::dayOfWeek() - 1, which counts Monday as 1.
const char *const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A token of a line: [begin, end).
struct Token
{
    const char *begin = nullptr;
    const char *end = nullptr;
    int size() const { return int(end - begin); }
    // Compares the whole token with word, folding ASCII letter case by setting bit 0x20 on both
    // sides; a token of another length never matches.
    bool is(const char *word) const
    {
        const int n = int(std::strlen(word));
        if (n != size())
            return false;
        for (int i = 0; i < n; ++i)
            if ((begin[i] | 0x20) != (word[i] | 0x20))
                return false;
        return true;
    }
};

// Splits a line at white space into its first max words.
int tokenize(const char *p, const char *end, Token *tokens, int max)
{
    // Fills at most max tokens and ignores the rest of the line, so callers may only look at the
    // first n returned; e.g. "  12.5 1  ErrorFrame" gives 3.
    int n = 0;
    while (n < max) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            break;
        tokens[n].begin = p;
        while (p < end && !isBlank(*p))
            ++p;
        tokens[n].end = p;
        ++n;
    }
    return n;
}

// Case-insensitive prefix test with the same folding as Token::is; a range shorter than the prefix
// is false.
bool startsWith(const char *begin, const char *end, const char *prefix)
{
    const int n = int(std::strlen(prefix));
    if (end - begin < n)
        return false;
    for (int i = 0; i < n; ++i)
        if ((begin[i] | 0x20) != (prefix[i] | 0x20))
            return false;
    return true;
}

// Moves both ends inward over blanks; a line of blanks ends with begin == end.
void trim(const char *&begin, const char *&end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
}

// An unsigned number in base 10 or 16 of at most maxDigits digits.
bool number(const Token &t, int base, int maxDigits, quint32 *value)
{
    // Refusing an empty token or too many digits before adding up keeps v within 32 bits: callers
    // allow at most 8 hex or 9 decimal digits.
    if (t.size() == 0 || t.size() > maxDigits)
        return false;
    quint32 v = 0;
    for (const char *p = t.begin; p < t.end; ++p) {
        // A negative digit from either branch means the character is not a digit of the base.
        const int d = base == 16 ? HexText::digit(*p) : (isDecimal(*p) ? *p - '0' : -1);
        if (d < 0)
            return false;
        v = v * quint32(base) + quint32(d);
    }
    *value = v;
    return true;
}

// "[-]seconds[.fraction]" scaled by unitUs microseconds per unit (1000000 for seconds, 1000 for
// milliseconds); the fraction beyond a microsecond is cut.
bool decimalTime(const Token &t, qint64 unitUs, qint64 *us)
{
    const char *p = t.begin;
    bool negative = false;
    // Either sign is accepted, but only '-' negates.
    if (p < t.end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    qint64 whole = 0;
    int digits = 0;
    // Up to 10^18 microseconds, whatever the unit.
    int maxDigits = 18;
    // Each factor of ten in unitUs takes one digit off, leaving 12 digits of whole seconds or 15
    // of milliseconds, so whole * unitUs stays under 10^18.
    for (qint64 u = unitUs; u > 1; u /= 10)
        --maxDigits;
    for (; p < t.end && isDecimal(*p); ++p, ++digits) {
        if (digits >= maxDigits)
            return false;
        whole = whole * 10 + (*p - '0');
    }
    qint64 fraction = 0;
    qint64 scale = unitUs;
    if (p < t.end && *p == '.') {
        ++p;
        for (; p < t.end && isDecimal(*p); ++p, ++digits) {
            // Each fraction digit is worth a tenth of the one before; once scale is down to 1,
            // later digits are read but dropped. E.g. "1.2345678" in seconds gives 1234567 us, and
            // "12.3456" in milliseconds gives 12345 us.
            if (scale >= 10) {
                scale /= 10;
                fraction += (*p - '0') * scale;
            }
        }
    }
    // Fails without any digit (a lone "." or "-") or with anything left after the number, such as
    // a second '.'.
    if (digits == 0 || p != t.end)
        return false;
    const qint64 v = whole * unitUs + fraction;
    *us = negative ? -v : v;
    return true;
}

// Formats the magnitude and prints the sign separately, so the remainder is never negative: -1500
// with unit 1000 and 3 decimals gives "-1.500".
QByteArray decimalText(qint64 value, qint64 unit, int decimals)
{
    const qint64 a = value < 0 ? -value : value;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", value < 0 ? "-" : "",
        static_cast<long long>(a / unit), decimals, static_cast<long long>(a % unit));
    return text;
}

QDateTime localTime(qint64 us)
{
    // Division truncates toward zero, so a negative remainder steps one millisecond back to round
    // down: -1500 us becomes -2 ms, not -1.
    return QDateTime::fromMSecsSinceEpoch(us / 1000 - (us % 1000 < 0 ? 1 : 0), Qt::LocalTime);
}

// Local date and time with microseconds to microseconds since the epoch.
qint64 epochUs(const QDate &date, qint64 dayUs)
{
    // QTime holds milliseconds only: the whole milliseconds of dayUs go into the QDateTime, and
    // the remaining 0..999 microseconds are added to its epoch value.
    const QDateTime t(date, QTime(0, 0).addMSecs(int(dayUs / 1000)), Qt::LocalTime);
    return t.toMSecsSinceEpoch() * 1000 + dayUs % 1000;
}

// "Mon Dec 14 10:39:14.123 am 2026" (English names whatever the locale, as ASC readers want).
QByteArray ascDate(qint64 us)
{
    const QDateTime t = localTime(us);
    const QDate d = t.date();
    const QTime tod = t.time();
    // Hours 0 and 12 both print as 12: 00:05 is "12:05 am" and 13:05 is "01:05 pm".
    const int hour12 = tod.hour() % 12 == 0 ? 12 : tod.hour() % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d.%03d %s %d",
        DayNames[d.dayOfWeek() - 1], MonthNames[d.month() - 1], d.day(), hour12, tod.minute(),
        tod.second(), tod.msec(), tod.hour() < 12 ? "am" : "pm", d.year());
    return text;
}

// The data bytes of a TRC frame (dlc of them) from its data tokens.
bool readTrcData(const Token *data, QBusTraceLine *parsed)
{
    // Reads one token per byte of the DLC, each of one or two hex digits; the caller has checked
    // that there are at least dlc tokens.
    for (int i = 0; i < parsed->dlc; ++i) {
        quint32 byte = 0;
        if (!number(data[i], 16, 2, &byte))
            return false;
        parsed->data[i] = quint8(byte);
    }
    return true;
}

int monthOf(const Token &t)
{
    // German abbreviations that differ from the English ones by more than case; they are compared
    // byte for byte, with case. The month number is 0 when no name matches.
    static const char *const german[] = {"Mär", "Mai", "Okt", "Dez"};
    static const int germanMonths[] = {3, 5, 10, 12};
    for (int m = 0; m < 12; ++m)
        if (t.is(MonthNames[m]))
            return m + 1;
    for (int i = 0; i < 4; ++i)
        if (t.size() == int(std::strlen(german[i]))
            && std::memcmp(t.begin, german[i], t.size()) == 0)
            return germanMonths[i];
    return 0;
}

// The date of an ASC header ("[weekday] month day h:mm:ss[.fff] [am|pm] year"); false when
// the text is none.
bool parseAscDate(const char *begin, const char *end, qint64 *us)
{
    Token t[8];
    const int n = tokenize(begin, end, t, 8);
    int i = 0;
    // A first token that is not a month is taken as the weekday, without checking it, e.g. "Mon"
    // in "Mon Dec 14 10:39:14.123 am 2026".
    if (n > 0 && !monthOf(t[0]))
        ++i; // the weekday
    // Month, day, clock and year need four tokens after the weekday.
    if (n - i < 4)
        return false;
    const int month = monthOf(t[i]);
    quint32 day = 0;
    if (!month || !number(t[i + 1], 10, 2, &day))
        return false;
    // h:mm:ss[.fraction]
    const Token &clock = t[i + 2];
    int parts[3] = {0, 0, 0};
    const char *p = clock.begin;
    for (int k = 0; k < 3; ++k) {
        int digits = 0;
        // Each clock part takes one or two digits; a third digit is left over and fails the ':'
        // test or the fraction test below, as in "10:39:145".
        for (; p < clock.end && isDecimal(*p) && digits < 2; ++p, ++digits)
            parts[k] = parts[k] * 10 + (*p - '0');
        if (digits == 0)
            return false;
        if (k < 2) {
            if (p == clock.end || *p != ':')
                return false;
            ++p;
        }
    }
    qint64 fractionUs = 0;
    // Only a '.' may follow the seconds, and the fraction is read as seconds: ".123" gives 123000
    // us.
    if (p < clock.end && (*p != '.' || !decimalTime(Token {p, clock.end}, 1000000, &fractionUs)))
        return false;
    int k = i + 3;
    // An am or pm token allows hours 1..12 only and maps them to 24 hours: 12 am is 0, 12 pm is
    // 12, 1 pm is 13.
    if (k < n && (t[k].is("am") || t[k].is("pm"))) {
        if (parts[0] < 1 || parts[0] > 12)
            return false;
        parts[0] = parts[0] % 12 + (t[k].is("pm") ? 12 : 0);
        ++k;
    }
    quint32 year = 0;
    // The year is the next token and has at most four decimal digits.
    if (k >= n || !number(t[k], 10, 4, &year))
        return false;
    const QDate date(int(year), month, int(day));
    // QDate refuses dates such as February 30; the hour test applies to clocks written without am
    // or pm.
    if (!date.isValid() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return false;
    *us = epochUs(date, ((parts[0] * 60LL + parts[1]) * 60 + parts[2]) * 1000000 + fractionUs);
    return true;
}

// Day zero of TRC start times.
const QDate TrcEpoch(1899, 12, 30);

// ";$STARTTIME=" value: days since 1899-12-30, the fraction the local time of day.
QByteArray trcStartTime(qint64 us)
{
    const QDateTime t = localTime(us);
    // The time of day in microseconds: QTime's milliseconds plus the sub-millisecond part of us,
    // made non-negative for times before the epoch.
    const qint64 dayUs = t.time().msecsSinceStartOfDay() * 1000LL + ((us % 1000) + 1000) % 1000;
    // Twelve digits of a day: 86.4 ns, finer than a microsecond, so the time reads back whole.
    const qint64 fraction = (dayUs * 1000000 + 43200) / 86400;
    char text[48];
    // The whole part is the number of days from TrcEpoch to the local date.
    std::snprintf(text, sizeof text, "%lld.%012lld",
        static_cast<long long>(TrcEpoch.daysTo(t.date())), static_cast<long long>(fraction));
    return text;
}

bool parseTrcStartTime(const char *begin, const char *end, qint64 *us)
{
    const char *p = begin;
    qint64 days = 0;
    int digits = 0;
    for (; p < end && isDecimal(*p); ++p, ++digits) {
        // Allows at most seven digits of days.
        if (digits >= 7)
            return false;
        days = days * 10 + (*p - '0');
    }
    if (digits == 0)
        return false;
    // 128 bits, because 18 fraction digits times UsPerDay (about 8.6e28) would not fit in 64.
    __int128 fraction = 0;
    __int128 scale = 1;
    if (p < end && *p == '.') {
        ++p;
        for (int n = 0; p < end && isDecimal(*p); ++p, ++n) {
            // Digits after the 18th are read over but do not count.
            if (n < 18) {
                fraction = fraction * 10 + (*p - '0');
                scale *= 10;
            }
        }
    }
    if (p != end)
        return false;
    // The fraction of a day times UsPerDay, rounded to the nearest microsecond: ".5" gives
    // fraction 5 and scale 10, which is 43200000000 us.
    qint64 dayUs = qint64((fraction * UsPerDay + scale / 2) / scale);
    // Rounding a fraction just under 1 could reach a whole day; it is held to the last microsecond
    // of the same day.
    if (dayUs >= UsPerDay)
        dayUs = UsPerDay - 1;
    *us = epochUs(TrcEpoch.addDays(days), dayUs);
    return true;
}

} // namespace

// --- formats ---------------------------------------------------------------------------------

QByteArray QBusTraceFormat::name(Format format)
{
    // PeakTrc and any value outside the named cases give "trc".
    switch (format) {
    case CandumpLog:
        return QByteArrayLiteral("candump");
    case VectorAsc:
        return QByteArrayLiteral("asc");
    case PeakTrc:
        break;
    }
    return QByteArrayLiteral("trc");
}

bool QBusTraceFormat::fromName(const QByteArray &text, Format *format)
{
    // Lowers text and compares it with each format's name, so "ASC" matches; *format is left as it
    // was when nothing matches.
    for (int f = 0; f < FormatCount; ++f) {
        if (name(Format(f)) == text.toLower()) {
            *format = Format(f);
            return true;
        }
    }
    return false;
}

// Without the dot, as QFileInfo::suffix() returns it.
QString QBusTraceFormat::suffix(Format format)
{
    switch (format) {
    case CandumpLog:
        return QStringLiteral("log");
    case VectorAsc:
        return QStringLiteral("asc");
    case PeakTrc:
        break;
    }
    return QStringLiteral("trc");
}

// A file dialog filter, translated in the context "QBusTraceFormat".
QString QBusTraceFormat::filter(Format format)
{
    switch (format) {
    case CandumpLog:
        return QCoreApplication::translate("QBusTraceFormat", "candump log (*.log)");
    case VectorAsc:
        return QCoreApplication::translate("QBusTraceFormat", "Vector ASC log (*.asc)");
    case PeakTrc:
        break;
    }
    return QCoreApplication::translate("QBusTraceFormat", "PEAK trace 2.1 (*.trc)");
}

// Only the part after the last dot counts, lowered; an unknown suffix or none returns false and
// leaves *format unchanged.
bool QBusTraceFormat::fromFileName(const QString &fileName, Format *format)
{
    const QString s = QFileInfo(fileName).suffix().toLower();
    for (int f = 0; f < FormatCount; ++f) {
        if (suffix(Format(f)) == s) {
            *format = Format(f);
            return true;
        }
    }
    return false;
}

bool QBusTraceFormat::detect(const QByteArray &head, Format *format)
{
    const char *p = head.constData();
    const char *end = p + head.size();
    // Only the first non-blank line decides: '(' starts a candump timestamp, ';' a TRC header or
    // comment, and the listed words an ASC header. Any other first line, or a head of blank lines
    // only, gives false.
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char *b = p;
        const char *e = lineEnd;
        // With no line end left, p moves one past end and the loop stops.
        p = lineEnd + 1;
        trim(b, e);
        if (b == e)
            continue;
        if (*b == '(') {
            *format = CandumpLog;
            return true;
        }
        if (*b == ';') {
            *format = PeakTrc;
            return true;
        }
        // Words that begin ASC header lines, compared without case; some carry a trailing space so
        // that only the word followed by its value matches.
        for (const char *word :
            {"date ", "base ", "//", "begin triggerblock", "internal events", "no internal"}) {
            if (startsWith(b, e, word)) {
                *format = VectorAsc;
                return true;
            }
        }
        return false;
    }
    return false;
}

// --- writer ----------------------------------------------------------------------------------

QBusTraceWriter::QBusTraceWriter(QBusTraceFormat::Format format, QIODevice *device)
    : m_format(format)
    , m_device(device)
{
    // A flush comes only after a line has taken the chunk to or past ChunkBytes, so the extra 256
    // bytes hold that last line when it is shorter.
    m_chunk.reserve(ChunkBytes + 256);
}

QBusTraceWriter::~QBusTraceWriter() = default;

void QBusTraceWriter::writeHeader(qint64 startUs)
{
    // Runs once, from the first append or from finish; m_started keeps a second header from being
    // written.
    m_started = true;
    switch (m_format) {
    case QBusTraceFormat::CandumpLog:
        m_startUs = startUs;
        break;
    case QBusTraceFormat::VectorAsc: {
        // The header's date has milliseconds: the start is the first line's time cut to them.
        m_startUs = startUs - ((startUs % 1000) + 1000) % 1000;
        const QByteArray date = ascDate(m_startUs);
        // With "timestamps absolute", the reader adds each line's time to the header date and not
        // to the line before.
        m_chunk += "date " + date + "\nbase hex  timestamps absolute\ninternal events logged\n";
        m_chunk += "// version 8.0.0\nBegin Triggerblock " + date + '\n';
        m_chunk += "   0.000000 Start of measurement\n";
        break;
    }
    case QBusTraceFormat::PeakTrc: {
        // TRC keeps microseconds, since its ;$STARTTIME has twelve decimal places of a day.
        m_startUs = startUs;
        const QDateTime local = localTime(startUs);
        // The COLUMNS line lists the fields of each line below in order; the reader maps tokens by
        // it. The readable start time has milliseconds, then the microsecond remainder after
        // another dot.
        m_chunk += ";$FILEVERSION=2.1\n;$STARTTIME=" + trcStartTime(startUs)
            + "\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n;\n;   Start time: "
            + local.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")).toLatin1() + '.'
            + QByteArray::number(((startUs % 1000) + 1000) % 1000)
            + "\n;   Generated by Ortelia-500\n"
              ";-------------------------------------------------------------------------------\n"
              ";   Message   Time    Type    ID     Rx/Tx\n"
              ";   Number    Offset  |  Bus  [hex]  |  Reserved\n"
              ";   |         [ms]    |  |    |      |  |  Data Length Code\n"
              ";   |         |       |  |    |      |  |  |    Data [hex] ...\n"
              ";   |         |       |  |    |      |  |  |    |\n"
              ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\n";
        break;
    }
    }
}

void QBusTraceWriter::appendLine(const QBusTraceLine &line)
{
    // Upper-case hex digits for the data bytes.
    static const char digits[] = "0123456789ABCDEF";
    const bool sent = line.direction == QBusTraceLine::Sent;
    // At most eight bytes are written, and the DLC field is held to 8 as well.
    const int dlc = qMin<int>(line.dlc, 8);
    char text[96];
    switch (m_format) {
    case QBusTraceFormat::CandumpLog:
        // The interface is m_iface, or "can" with the bus number when m_iface is empty (bus 0
        // gives "can0"); " T" marks a sent frame.
        m_chunk += line.toCandumpLog(
            m_iface.isEmpty() ? "can" + QByteArray::number(line.bus) : m_iface);
        if (sent)
            m_chunk += " T";
        break;
    case QBusTraceFormat::VectorAsc: {
        // Seconds after the header start, with six decimals.
        const QByteArray time = decimalText(line.timeUs - m_startUs, 1000000, 6);
        if (line.error) {
            // ASC channels count from 1: bus 0 is written as channel 1.
            std::snprintf(text, sizeof text, "%11s %d  ErrorFrame", time.constData(), line.bus + 1);
            m_chunk += text;
            break;
        }
        char id[16];
        // Extended ids are masked to 29 bits and end in 'x', standard ids to 11 bits: 0x18DAF110
        // gives "18DAF110x".
        std::snprintf(id, sizeof id, line.extended ? "%Xx" : "%X",
            unsigned(line.id & (line.extended ? 0x1FFFFFFF : 0x7FF)));
        // Direction, 'r' for a remote frame or 'd' for data, then the DLC in hex; a remote frame
        // gets no data bytes.
        std::snprintf(text, sizeof text, "%11s %d  %-15s %-4s %c %X", time.constData(),
            line.bus + 1, id, sent ? "Tx" : "Rx", line.remote ? 'r' : 'd', unsigned(dlc));
        m_chunk += text;
        if (!line.remote) {
            for (int i = 0; i < dlc; ++i) {
                m_chunk += ' ';
                m_chunk += digits[line.data[i] >> 4];
                m_chunk += digits[line.data[i] & 15];
            }
        }
        break;
    }
    case QBusTraceFormat::PeakTrc: {
        // Milliseconds after the start with three decimals: 1234567 us gives "1234.567".
        const QByteArray time = decimalText(line.timeUs - m_startUs, 1000, 3);
        char id[16];
        // Error frames show "-" as their ID, which parseTrc accepts only on a line of type ER.
        if (line.error)
            std::strcpy(id, "-");
        else
            std::snprintf(id, sizeof id, line.extended ? "%08X" : "%04X",
                unsigned(line.id & (line.extended ? 0x1FFFFFFF : 0x7FF)));
        const char *type = line.error ? "ER" : line.remote ? "RR" : "DT";
        // An error frame's five bytes: kind (3, other), direction (0 sent, 1 received),
        // position, receive and transmit error counters (bytes 7 and 6 of a SocketCAN one).
        quint8 bytes[8];
        int count = dlc;
        // All eight bytes are copied so that the error branch can overwrite them; only count of
        // them are printed.
        std::memcpy(bytes, line.data, sizeof bytes);
        if (line.error) {
            count = 5;
            // The counters are taken only when the error frame has eight data bytes.
            const bool counters = line.dlc == 8;
            bytes[0] = 3;
            bytes[1] = sent ? 0 : 1;
            bytes[2] = 0;
            bytes[3] = counters ? line.data[7] : 0;
            bytes[4] = counters ? line.data[6] : 0;
        }
        // Lines are numbered from 1, since append adds to m_count only after appendLine; an error
        // frame prints a length of 5 and its five bytes.
        std::snprintf(text, sizeof text, "%7lld %13s %s %2d %8s %2s -  %-4d",
            static_cast<long long>(m_count + 1), time.constData(), type, line.bus + 1, id,
            sent ? "Tx" : "Rx", count);
        m_chunk += text;
        // A remote frame shows only its length.
        if (!line.remote) {
            for (int i = 0; i < count; ++i) {
                m_chunk += ' ';
                m_chunk += digits[bytes[i] >> 4];
                m_chunk += digits[bytes[i] & 15];
            }
        }
        break;
    }
    }
    m_chunk += '\n';
}

bool QBusTraceWriter::append(const QBusTraceLine &line)
{
    // After a failed write or finish, nothing more is written and every append returns false.
    if (m_failed || m_finished)
        return false;
    // The header starts at the first line's time, so the first offset is 0 (under a millisecond
    // for ASC).
    if (!m_started)
        writeHeader(line.timeUs);
    appendLine(line);
    ++m_count;
    // Text is sent to the device only once the chunk reaches ChunkBytes, so false here means that
    // write failed.
    if (m_chunk.size() >= ChunkBytes)
        return flush();
    return true;
}

bool QBusTraceWriter::flush()
{
    if (m_failed)
        return false;
    if (m_chunk.isEmpty())
        return true;
    // A short write counts as a failure and m_failed stays set: the chunk is kept, and every later
    // flush and append returns false.
    if (m_device->write(m_chunk) != m_chunk.size()) {
        m_failed = true;
        return false;
    }
    m_chunk.clear();
    return true;
}

bool QBusTraceWriter::finish()
{
    // A second call returns the first outcome without writing again.
    if (m_finished)
        return !m_failed;
    // A trace without lines still gets a header, started at the current time in whole
    // milliseconds.
    if (!m_started)
        writeHeader(QDateTime::currentMSecsSinceEpoch() * 1000);
    // Only ASC has a closing line.
    if (m_format == QBusTraceFormat::VectorAsc)
        m_chunk += "End TriggerBlock\n";
    m_finished = true;
    return flush();
}

// --- reader ----------------------------------------------------------------------------------

QBusTraceReader::QBusTraceReader(QBusTraceFormat::Format format, QIODevice *device)
    : m_format(format)
    , m_device(device)
{ }

QBusTraceReader::~QBusTraceReader() = default;

// Goes on until a line parses, returning true; header and comment lines update state and the loop
// moves on. Returns false at end of input or once m_error is set.
bool QBusTraceReader::readNext(QBusTraceLine *line)
{
    constexpr int ReadBytes = 64 * 1024;
    while (m_error.isEmpty()) {
        // m_pos marks the first unread byte of m_buffer.
        int lineEnd = m_buffer.indexOf('\n', m_pos);
        if (lineEnd < 0) {
            if (!m_atEnd) {
                // Drops the lines already read, so the buffer holds only the incomplete line
                // before more is read.
                m_buffer.remove(0, m_pos);
                m_pos = 0;
                // A part line longer than MaxLineLength is dropped; m_overlong makes the rest of
                // it, up to its line end, count as one skipped line.
                if (m_buffer.size() > MaxLineLength) {
                    // Longer than any line read: dropped, with the rest of it still to come.
                    m_buffer.clear();
                    m_overlong = true;
                }
                const int kept = m_buffer.size();
                // Grows the buffer, reads straight into it, then cuts it to the bytes that came; a
                // negative result counts as none.
                m_buffer.resize(kept + ReadBytes);
                const qint64 got = m_device->read(m_buffer.data() + kept, ReadBytes);
                m_buffer.resize(kept + int(qMax<qint64>(got, 0)));
                // A read error sets m_error, which ends the outer loop; an error or zero bytes
                // both stop further reads.
                if (got < 0)
                    m_error = m_device->errorString();
                if (got <= 0)
                    m_atEnd = true;
                continue;
            }
            // Nothing left at the end: a dropped long line that never got its line end is counted
            // here.
            if (m_pos >= m_buffer.size()) {
                if (m_overlong)
                    ++m_skipped;
                m_overlong = false;
                return false;
            }
            lineEnd = m_buffer.size(); // the last line, without a line end
        }
        const char *begin = m_buffer.constData() + m_pos;
        const char *end = m_buffer.constData() + lineEnd;
        // Moves past the '\n', or to the end of the buffer for a last line without one.
        m_pos = qMin(lineEnd + 1, m_buffer.size());
        // Counts every line, including headers, blank lines and skipped ones.
        ++m_lineNumber;
        // Skips the tail of a dropped long line, or a whole line over the limit.
        if (m_overlong || end - begin > MaxLineLength) {
            m_overlong = false;
            ++m_skipped;
            continue;
        }
        if (parseLine(begin, end, line))
            return true;
    }
    return false;
}

bool QBusTraceReader::parseLine(const char *begin, const char *end, QBusTraceLine *line)
{
    trim(begin, end);
    // Blank lines are neither parsed nor counted as skipped.
    if (begin == end)
        return false;
    switch (m_format) {
    case QBusTraceFormat::CandumpLog:
        // ASC and TRC count their own skips, since their header lines also return false and are
        // not skips.
        if (QBusTraceLine::fromCandumpLog(begin, end, line))
            return true;
        ++m_skipped;
        return false;
    case QBusTraceFormat::VectorAsc:
        return parseAsc(begin, end, line);
    case QBusTraceFormat::PeakTrc:
        break;
    }
    return parseTrc(begin, end, line);
}

bool QBusTraceReader::parseAsc(const char *begin, const char *end, QBusTraceLine *line)
{
    // Comment lines.
    if (startsWith(begin, end, "//"))
        return false;
    if (startsWith(begin, end, "date ")) {
        qint64 us = 0;
        // The "date " line sets both the start and the last time; an unreadable date leaves them
        // as they were.
        if (parseAscDate(begin + 5, end, &us)) {
            m_startUs = us;
            m_lastUs = us;
        }
        return false;
    }
    if (startsWith(begin, end, "begin triggerblock")) {
        qint64 us = 0;
        // The trigger block's date wins when it reads; either way relative times start again from
        // m_startUs.
        if (parseAscDate(begin + 18, end, &us))
            m_startUs = us;
        m_lastUs = m_startUs;
        return false;
    }
    if (startsWith(begin, end, "end triggerblock") || startsWith(begin, end, "internal events")
        || startsWith(begin, end, "no internal events"))
        return false;
    Token t[14];
    const int n = tokenize(begin, end, t, 14);
    // "base hex|dec timestamps absolute|relative": a missing or unknown base keeps the one before,
    // and any timestamps word other than relative means absolute.
    if (t[0].is("base")) {
        if (n >= 2 && (t[1].is("hex") || t[1].is("dec")))
            m_base = t[1].is("dec") ? 10 : 16;
        if (n >= 4 && t[2].is("timestamps"))
            m_relative = t[3].is("relative");
        return false;
    }
    qint64 timeUs = 0;
    quint32 channel = 0;
    // Every frame line starts with a time in seconds and a channel; fewer than three tokens or a
    // bad time counts as skipped.
    if (n < 3 || !decimalTime(t[0], 1000000, &timeUs)) {
        ++m_skipped;
        return false;
    }
    // "Start of measurement" and the other events of the logging tool carry no channel.
    if (!number(t[1], 10, 3, &channel)) {
        // Any line with a channel that is not a number, other than "Start of measurement", counts
        // as skipped.
        if (!t[1].is("start"))
            ++m_skipped;
        return false;
    }
    QBusTraceLine parsed;
    // Channels count from 1; channel 0 also gives bus 0, and channels above 256 are held to bus
    // 255.
    parsed.bus = quint8(qBound<quint32>(0, channel ? channel - 1 : 0, 255));
    if (t[2].is("errorframe")) {
        parsed.error = true;
        parsed.id = BusErrorClass;
    } else {
        // A frame needs id, direction and d or r.
        if (n < 5) {
            ++m_skipped;
            return false;
        }
        Token id = t[2];
        // A trailing 'x' marks an extended id; a lone "x" keeps its letter and fails the number
        // test.
        if (id.size() > 1 && (id.end[-1] == 'x' || id.end[-1] == 'X')) {
            parsed.extended = true;
            --id.end;
        }
        const bool rx = t[3].is("rx");
        quint32 value = 0;
        // Up to 8 hex or 9 decimal digits, then the id must fit 29 bits (extended) or 11 bits
        // (standard).
        if (!number(id, m_base, m_base == 16 ? 8 : 9, &value)
            || value > (parsed.extended ? 0x1FFFFFFFu : 0x7FFu) || (!rx && !t[3].is("tx"))
            || (!t[4].is("d") && !t[4].is("r"))) {
            ++m_skipped;
            return false;
        }
        parsed.id = value;
        parsed.direction = rx ? QBusTraceLine::Received : QBusTraceLine::Sent;
        parsed.remote = t[4].is("r");
        quint32 dlc = 0;
        // A remote frame may omit the DLC or have a bad one, and then gets 0; a data frame without
        // a valid DLC is skipped.
        if (n > 5 && !number(t[5], m_base, 2, &dlc)) {
            if (!parsed.remote) {
                ++m_skipped;
                return false;
            }
            dlc = 0;
        } else if (n <= 5 && !parsed.remote) {
            ++m_skipped;
            return false;
        }
        // DLC 9..15 of a classic frame still carries 8 bytes.
        parsed.dlc = quint8(qMin<quint32>(dlc, 8));
        if (!parsed.remote) {
            // The DLC's data bytes must follow the first six tokens; t has room for all eight.
            // Decimal bytes may have three digits but must be at most 255.
            if (n < 6 + parsed.dlc) {
                ++m_skipped;
                return false;
            }
            for (int i = 0; i < parsed.dlc; ++i) {
                quint32 byte = 0;
                if (!number(t[6 + i], m_base, m_base == 16 ? 2 : 3, &byte) || byte > 0xFF) {
                    ++m_skipped;
                    return false;
                }
                parsed.data[i] = quint8(byte);
            }
        }
    }
    // Relative times add up line by line: kept within a year 30000 either way.
    constexpr qint64 Bound = 1000000000000000000LL;
    // Relative times are added to the last frame's time, absolute ones to the start; each frame
    // then becomes the last.
    parsed.timeUs = qBound(-Bound, (m_relative ? m_lastUs : m_startUs) + timeUs, Bound);
    m_lastUs = parsed.timeUs;
    *line = parsed;
    return true;
}

// A ";$..." header line of a TRC file: its version, start time or columns.
void QBusTraceReader::parseTrcHeader(const char *begin, const char *end)
{
    // Versions 1.0 and 1.1 have fixed columns, while any 2.x version leaves them to the ;$COLUMNS
    // line. Any other version sets m_error, which stops readNext.
    if (startsWith(begin, end, ";$FILEVERSION=")) {
        const QByteArray version = QByteArray(begin + 14, int(end - begin - 14)).trimmed();
        m_versionSeen = true;
        if (version == "1.0")
            m_columns = QByteArrayLiteral("NOILD");
        else if (version == "1.1")
            m_columns = QByteArrayLiteral("NOdILD");
        else if (!version.startsWith("2."))
            m_error = QCoreApplication::translate(
                "QBusTraceFormat", "TRC files of version %1 are not read.")
                          .arg(QString::fromLatin1(version.left(16)));
    } else if (startsWith(begin, end, ";$STARTTIME=")) {
        const char *b = begin + 12;
        const char *e = end;
        trim(b, e);
        // A start time that does not read leaves m_startUs as it was.
        parseTrcStartTime(b, e, &m_startUs);
    } else if (startsWith(begin, end, ";$COLUMNS=")) {
        QByteArray columns;
        // Keeps the column letters without commas or blanks, up to 16: "N,O,T,B,I,d,R,L,D" gives
        // "NOTBIdRLD". Case matters: 'd' is the direction and 'D' the data.
        for (const char *p = begin + 10; p < end; ++p)
            if (!isBlank(*p) && *p != ',' && columns.size() < 16)
                columns += *p;
        if (!columns.isEmpty())
            m_columns = columns;
    }
}

bool QBusTraceReader::parseTrc(const char *begin, const char *end, QBusTraceLine *line)
{
    // Lines starting with ';' are headers or comments; comments have no effect.
    if (*begin == ';') {
        parseTrcHeader(begin, end);
        return false;
    }
    // A frame line before any version line.
    if (!m_versionSeen) {
        // Without a version line the file is of the first version.
        m_columns = QByteArrayLiteral("NOILD");
        m_versionSeen = true;
    }
    Token t[32];
    const int n = tokenize(begin, end, t, 32);
    QBusTraceLine parsed;
    enum { Data, Remote, Error } type = Data;
    int k = 0;
    quint32 dlc = 0;
    bool haveTime = false;
    bool haveId = false;
    bool haveDlc = false;
    const Token *data = nullptr;
    int dataCount = 0;
    // Walks the columns and tokens together; 'D' takes every token left, so any column after it
    // finds none.
    for (const char c : m_columns) {
        if (c == 'D') {
            data = t + k;
            dataCount = n - k;
            k = n;
            continue;
        }
        // A short line ends the walk; the checks below reject missing fields.
        if (k >= n)
            break;
        const Token &tok = t[k++];
        quint32 value = 0;
        switch (c) {
        case 'O':
            // The offset is in milliseconds: "1234.567" gives 1234567 us.
            haveTime = decimalTime(tok, 1000, &parsed.timeUs);
            break;
        // Without a T column, as in versions 1.x, every line is a data frame.
        case 'T':
            if (tok.is("RR"))
                type = Remote;
            else if (tok.is("ER"))
                type = Error;
            else if (!tok.is("DT")) {
                // CAN FD frames, status, events: not a classic frame.
                ++m_skipped;
                return false;
            }
            break;
        case 'B':
            if (!number(tok, 10, 3, &value))
                return ++m_skipped, false;
            parsed.bus = quint8(qBound<quint32>(0, value ? value - 1 : 0, 255));
            break;
        case 'I':
            // A "-" id is taken only for an error line, which the T column must come before to
            // show.
            if (tok.is("-")) {
                haveId = type == Error;
                break;
            }
            // More than four hex digits means an extended id, as the writer prints them.
            parsed.extended = tok.size() > 4;
            haveId
                = number(tok, 16, 8, &value) && value <= (parsed.extended ? 0x1FFFFFFFu : 0x7FFu);
            parsed.id = value;
            break;
        case 'd':
            if (tok.is("Tx"))
                parsed.direction = QBusTraceLine::Sent;
            else if (!tok.is("Rx"))
                return ++m_skipped, false;
            break;
        case 'L':
            // DLC values up to 15 are allowed and held to 8 below.
            haveDlc = number(tok, 10, 2, &dlc) && dlc <= 15;
            break;
        default: // N, R, l and columns unknown: read over
            break;
        }
    }
    // Error frames need no DLC.
    if (!haveTime || !haveId || (!haveDlc && type != Error)) {
        ++m_skipped;
        return false;
    }
    if (type == Error) {
        // The kind and counters of a TRC error frame have no place in a SocketCAN one.
        parsed.error = true;
        parsed.extended = false;
        parsed.id = BusErrorClass;
    } else {
        parsed.remote = type == Remote;
        parsed.dlc = quint8(qMin<quint32>(dlc, 8));
        if (type == Data) {
            // With a DLC of 9 to 15, eight bytes are needed and read.
            if (dataCount < parsed.dlc) {
                ++m_skipped;
                return false;
            }
            if (!readTrcData(data, &parsed)) {
                ++m_skipped;
                return false;
            }
        }
    }
    // The offset is added to the ;$STARTTIME value, or to m_startUs as it was when the file has
    // none.
    parsed.timeUs += m_startUs;
    *line = parsed;
    return true;
}

// --- file ------------------------------------------------------------------------------------

QBusTraceFile::QBusTraceFile() = default;

QBusTraceFile::~QBusTraceFile()
{
    // An unclosed trace is cancelled, not committed.
    cancel();
}

bool QBusTraceFile::open(const QString &fileName, QBusTraceFormat::Format format)
{
    // A trace still open is cancelled first, so opening again drops it.
    cancel();
    m_fileName = fileName;
    m_error.clear();
    // The trace reaches the file only through commit in close; when opening fails, the file's
    // message is kept in m_error.
    m_file = std::make_unique<QCheckedSaveFile>(fileName);
    if (!m_file->open()) {
        m_error = m_file->message();
        m_file.reset();
        return false;
    }
    m_writer = std::make_unique<QBusTraceWriter>(format, m_file.get());
    return true;
}

// Keeps the first error message and returns false, so that callers can write "x || fail()".
bool QBusTraceFile::fail()
{
    if (m_error.isEmpty() && m_file)
        m_error = m_file->message();
    return false;
}

bool QBusTraceFile::append(const QBusTraceLine &line)
{
    if (!m_writer)
        return false;
    // A failed write of the writer records the file's message.
    return m_writer->append(line) || fail();
}

bool QBusTraceFile::flush()
{
    if (!m_writer)
        return false;
    return m_writer->flush() || fail();
}

bool QBusTraceFile::close()
{
    if (!m_writer)
        return false;
    // The file is committed only after finish has flushed; any failure cancels it.
    const bool ok = m_writer->finish() && m_file->commit();
    if (!ok) {
        fail();
        m_file->cancel();
    }
    // The writer goes before the file, since it points to it.
    m_writer.reset();
    m_file.reset();
    return ok;
}

void QBusTraceFile::cancel()
{
    // The writer is dropped before the file is cancelled, as in close.
    m_writer.reset();
    if (m_file)
        m_file->cancel();
    m_file.reset();
}
