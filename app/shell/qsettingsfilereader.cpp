/*
 * Lets an INI file from any source be read without QSettings building arbitrary binary values. The
 * constructor scans each value's text with the line splitting QSettings uses and records every
 * '@', plain or escaped. It picks a private-use character the file does not hold and writes a
 * temporary copy with that character in place of each '@', which QSettings then reads. value()
 * puts '@' back and decodes the typed forms itself, passing @Variant and @DateTime data to
 * QDataStream only after PlainDataCheck has walked it. settingsText goes the other way, rendering
 * values to INI text through a scratch QSettings file.
 */
#include "shell/qsettingsfilereader.h"
#include "shell/hextext.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace {

bool isHexDigit(char c)
{
    return HexText::isDigit(c);
}

uint hexValue(char c)
{
    return uint(HexText::digit(c));
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The white space QSettings skips at the start of a line: a form feed or a
// vertical tab belongs to the key, so "\v[x]" is not a section.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One logical line of an INI file as QSettings splits it: quotes span line
// breaks, a backslash takes the next character with it, ';' starts a comment.
// Returns false at the end of the data; equals is the first '=' outside quotes.
bool nextLine(const QByteArray &data, int &pos, int &lineStart, int &lineEnd, int &equals)
{
    const int size = data.size();
    bool inQuotes = false;
    equals = -1;
    // Leading blanks and line breaks are skipped before the line starts.
    lineStart = pos;
    while (lineStart < size && isSpace(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    while (i < size) {
        const char ch = data.at(i++);
        // Only the first '=' outside quotes splits key from value: for a=b=c the value is b=c.
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // A break as the first character just moves lineStart on; inside quotes a break
            // belongs to the line, otherwise it ends the line and is left for the next call.
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            // A ';' that opens a line makes it a comment, skipped with the blanks after it;
            // elsewhere outside quotes it ends the line and is left there, so the next call skips
            // it as a comment.
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineEnd = i;
    // False only when nothing is left after blanks and comments; lineEnd is one past the line's
    // last character.
    return lineEnd > lineStart;
}

// Calls visit(start, end) for the text of every value of the file.
template<typename Visit> void forEachValue(const QByteArray &data, Visit visit)
{
    int pos = 0;
    int lineStart = 0;
    int lineEnd = 0;
    int equals = -1;
    if (data.startsWith("\xef\xbb\xbf"))
        pos = 3; // a UTF-8 byte order mark
    while (nextLine(data, pos, lineStart, lineEnd, equals)) {
        // Section headers and lines without '=' hold no value; the value runs from after the '='
        // to the line end, untrimmed.
        if (data.at(lineStart) == '[' || equals < 0)
            continue;
        visit(equals + 1, lineEnd);
    }
}

// An escape at data[i] (a backslash): its length and the character it gives
// (-1 when it gives none or another escape form).
int escapeAt(const QByteArray &data, int i, int end, int *length)
{
    // A trailing backslash counts as one byte and gives nothing.
    if (i + 1 >= end) {
        *length = 1;
        return -1;
    }
    const char kind = data.at(i + 1);
    // A hex or octal escape takes every digit that follows and keeps only the low 16 bits, so
    // \x10040 gives 0x0040, an '@'.
    if (kind == 'x' && i + 2 < end && isHexDigit(data.at(i + 2))) {
        uint value = 0;
        int j = i + 2;
        while (j < end && isHexDigit(data.at(j)))
            value = (value << 4) | hexValue(data.at(j++));
        *length = j - i;
        return int(value & 0xffff);
    }
    if (isOctalDigit(kind)) {
        uint value = 0;
        int j = i + 1;
        while (j < end && isOctalDigit(data.at(j)))
            value = (value << 3) | uint(data.at(j++) - '0');
        *length = j - i;
        return int(value & 0xffff);
    }
    *length = 2;
    return -1;
}

// Reads QDataStream data without building it: only plain types, counts the
// remaining bytes can hold, nesting bounded.
class PlainDataCheck
{
public:
    PlainDataCheck(const QByteArray &data, int version)
        : m_data(data)
        , m_version(version)
    { }

    // Walks one value as QDataStream lays it out: a 32-bit type, one more byte from stream version
    // 4.2, then the payload; each size is checked against the bytes left before it is skipped.
    bool variant(int depth, bool topLevel)
    {
        if (depth > QSettingsFileReader::MaxDepth)
            return false;
        quint32 type = 0;
        if (!number(&type))
            return false;
        // Older streams number some types differently; a type known by name
        // only (127, or QMetaType::User) is never plain.
        if (m_version < QDataStream::Qt_5_0) {
            if (type == 127)
                return false;
            if (type >= 128 && type != QMetaType::User)
                type -= 97;
        }
        if (m_version >= QDataStream::Qt_4_2 && !skip(1))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            // Before stream version 5.0 an unknown type carries a string, which is checked.
            return m_version >= QDataStream::Qt_5_0 || string();
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
            return skip(1);
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::QChar:
            return skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return skip(8);
        case QMetaType::Float:
            // From stream version 4.6 a float is written with double precision, 8 bytes.
            return skip(m_version >= QDataStream::Qt_4_6 ? 8 : 4);
        case QMetaType::QString:
            return string();
        case QMetaType::QByteArray:
            return bytes();
        case QMetaType::QBitArray: {
            quint32 bits = 0;
            // Bits are rounded up to whole bytes: 9 bits take 2.
            return number(&bits) && skip((qint64(bits) + 7) / 8);
        }
        case QMetaType::QStringList: {
            quint32 count = 0;
            // Each string takes at least its 4-byte length, so a count the remaining bytes cannot
            // hold is refused before the loop.
            if (!itemCount(&count, 4))
                return false;
            for (quint32 i = 0; i < count; ++i) {
                if (!string())
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantList: {
            quint32 count = 0;
            if (!itemCount(&count, 4))
                return false;
            for (quint32 i = 0; i < count; ++i) {
                if (!variant(depth + 1, false))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            quint32 count = 0;
            // A map entry takes at least a key length and a type, 8 bytes.
            if (!itemCount(&count, 8))
                return false;
            for (quint32 i = 0; i < count; ++i) {
                if (!string() || !variant(depth + 1, false))
                    return false;
            }
            return true;
        }
        case QMetaType::QSize:
        case QMetaType::QPoint:
            return skip(8);
        case QMetaType::QRect:
        case QMetaType::QLine:
        case QMetaType::QSizeF:
        case QMetaType::QPointF:
            return skip(16);
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            return skip(32);
        case QMetaType::QDate:
        case QMetaType::QTime:
        case QMetaType::QDateTime:
            // Their layout depends on the version and time zone: taken whole,
            // as the one value of the data, and read by QDataStream itself.
            return topLevel;
        default:
            return false;
        }
    }

private:
    bool skip(qint64 size)
    {
        // Compared as 64-bit values, so a huge size cannot wrap round and pass.
        if (size < 0 || size > m_data.size() - m_pos)
            return false;
        m_pos += int(size);
        return true;
    }

    bool number(quint32 *value)
    {
        if (m_data.size() - m_pos < 4)
            return false;
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + m_pos);
        *value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        m_pos += 4;
        return true;
    }

    // A count of items that take at least itemSize bytes each.
    bool itemCount(quint32 *count, int itemSize)
    {
        return number(count) && qint64(*count) * itemSize <= m_data.size() - m_pos;
    }

    bool string()
    {
        quint32 size = 0;
        if (!number(&size))
            return false;
        // 0xffffffff marks a null string with no bytes after it; a string's size counts UTF-16
        // bytes, so an odd size is refused.
        if (size == 0xffffffffu)
            return true;
        return size % 2 == 0 && skip(size);
    }

    bool bytes()
    {
        quint32 size = 0;
        if (!number(&size))
            return false;
        return size == 0xffffffffu || skip(size);
    }

    const QByteArray &m_data;
    const int m_version;
    int m_pos = 0;
};

// Splits the blank-separated arguments after the '(' at open: for "@Size(3 4)" and open 5 it gives
// "3" and "4".
QStringList splitArguments(const QString &text, int open)
{
    QStringList result;
    QString item;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

} // namespace

// State shared by the constructor and value(). It holds the rewritten copy, which is declared
// first so it outlives the QSettings reading it, and the marker standing for '@', null when the
// file held none.
class QSettingsFileReaderPrivate
{
public:
    QVariant decode(const QString &text);
    QVariant decodeList(const QStringList &items);
    // Puts an '@' back wherever the marker stands.
    QString restore(const QString &text) const
    {
        QString result = text;
        return result.replace(marker, QLatin1Char('@'));
    }

    std::unique_ptr<QTemporaryFile> copy;
    std::unique_ptr<QSettings> settings;
    QChar marker;
    bool readable = false;
    bool damaged = false;
};

QVariant QSettingsFileReaderPrivate::decode(const QString &stored)
{
    // A value without the marker held no '@', so it cannot be a typed form.
    if (marker.isNull() || !stored.contains(marker))
        return stored;
    const QString text = restore(stored);
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        // The offsets drop the prefix and the closing ')': "@ByteArray(ab)" has size 14, so
        // mid(11, 2) gives "ab".
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QVariant(text.midRef(11, text.size() - 12).toLatin1());
        if (text.startsWith(QLatin1String("@String(")))
            return QVariant(text.midRef(8, text.size() - 9).toString());
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            // The Latin-1 bytes after the '(' are the binary data; @DateTime data uses stream
            // version 5.6 and @Variant data 4.0, and both are checked before QDataStream builds
            // anything.
            QByteArray data = text.midRef(dateTime ? 10 : 9).toLatin1();
            const int version = dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0;
            if (!QSettingsFileReader::isPlainVariantData(data, version)) {
                // Refused data gives an invalid value and marks the file damaged for the caller.
                damaged = true;
                return QVariant();
            }
            QDataStream stream(&data, QIODevice::ReadOnly);
            stream.setVersion(version);
            QVariant result;
            stream >> result;
            return result;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    // A text that starts with '@' is written with the '@' doubled; one is removed.
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

QVariant QSettingsFileReaderPrivate::decodeList(const QStringList &stored)
{
    QStringList items;
    items.reserve(stored.size());
    for (const QString &item : stored)
        items.append(marker.isNull() ? item : restore(item));
    // One typed item makes every item a value of its own, as QSettings has it.
    for (int i = 0; i < items.size(); ++i) {
        const QString &item = items.at(i);
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        // An escaped "@@x" item becomes the text "@x" and the search goes on.
        if (item.size() >= 2 && item.at(1) == QLatin1Char('@')) {
            items[i].remove(0, 1);
            continue;
        }
        // The first typed item makes the whole list decoded item by item from the stored texts, so
        // any item escaped above is undone by decode instead.
        QVariantList values;
        values.reserve(stored.size());
        for (const QString &each : stored)
            values.append(decode(each));
        return values;
    }
    return items;
}

QSettingsFileReader::QSettingsFileReader(const QString &fileName)
    : d(new QSettingsFileReaderPrivate)
{
    QFile file(fileName);
    QByteArray data;
    // A file above MaxFileSize is never opened, and the read is capped too in case it grew since
    // the size check; a read error leaves the reader unreadable.
    if (QFileInfo(fileName).size() <= MaxFileSize && file.open(QIODevice::ReadOnly)) {
        data = file.read(qMin(file.size(), MaxFileSize));
        d->readable = file.error() == QFileDevice::NoError;
    }

    // Every '@' of a value, written or escaped, and the characters of the
    // private use area the values hold.
    QVector<QPair<int, int>> ats; // start and length in data
    // ats holds each '@' of a value as its byte offset and length: 1 for a plain '@', the escape's
    // length for one such as \x40. used collects private-use characters written as escapes, so the
    // marker avoids them.
    QSet<ushort> used;
    if (d->readable) {
        forEachValue(data, [&](int start, int end) {
            for (int i = start; i < end;) {
                const char c = data.at(i);
                if (c == '@') {
                    ats.append(qMakePair(i, 1));
                    ++i;
                } else if (c == '\\') {
                    int length = 1;
                    const int given = escapeAt(data, i, end, &length);
                    if (given == '@')
                        ats.append(qMakePair(i, length));
                    else if (given >= 0xE000 && given <= 0xF8FF)
                        used.insert(ushort(given));
                    i += length;
                } else {
                    ++i;
                }
            }
        });
    }

    QString path = fileName;
    if (!ats.isEmpty()) {
        // Private-use characters written directly anywhere in the file count as used too.
        for (const QChar c : QString::fromUtf8(data)) {
            if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
                used.insert(c.unicode());
        }
        // The lowest private-use code not in used becomes the marker, searching no higher than
        // U+F8FF.
        ushort code = 0xE000;
        while (code < 0xF8FF && used.contains(code))
            ++code;
        d->marker = QChar(code);
        const QByteArray marker = QString(d->marker).toUtf8();
        QByteArray rewritten;
        rewritten.reserve(data.size() + ats.size() * marker.size());
        int from = 0;
        // ats is in file order, so each '@' or escape is replaced in turn by the marker's UTF-8
        // bytes; QSettings then reads the marker wherever the value had '@'.
        for (const auto &at : qAsConst(ats)) {
            rewritten.append(data.constData() + from, at.first - from);
            rewritten.append(marker);
            from = at.first + at.second;
        }
        rewritten.append(data.constData() + from, data.size() - from);
        d->copy = std::make_unique<QTemporaryFile>();
        // A copy that cannot be written in full makes the file unreadable instead of letting
        // QSettings read its '@' forms.
        if (d->copy->open() && d->copy->write(rewritten) == rewritten.size() && d->copy->flush())
            path = d->copy->fileName();
        else
            d->readable = false;
    }
    // An unreadable file keeps no copy and gets an empty path.
    if (!d->readable) {
        d->copy.reset();
        path.clear();
    }
    // An empty name gives settings that hold nothing and are never written.
    d->settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    d->settings->setIniCodec("utf-8");
}

QSettingsFileReader::~QSettingsFileReader() = default;

bool QSettingsFileReader::isReadable() const
{
    return d->readable;
}

QSettings &QSettingsFileReader::settings()
{
    return *d->settings;
}

QVariant QSettingsFileReader::value(const QString &key)
{
    // QSettings gives a string, or a string list for comma-separated values; both go through the
    // marker decoding, and anything else is returned as is.
    const QVariant stored = d->settings->value(key);
    if (stored.userType() == QMetaType::QStringList)
        return d->decodeList(stored.toStringList());
    if (stored.userType() == QMetaType::QString)
        return d->decode(stored.toString());
    return stored;
}

bool QSettingsFileReader::isDamaged() const
{
    return d->damaged;
}

bool QSettingsFileReader::isPlainVariantData(const QByteArray &data, int streamVersion)
{
    // Depth starts at 0 at top level, the only place a date or time is accepted.
    return PlainDataCheck(data, streamVersion).variant(0, true);
}

// QSettings only writes files: it gets a private scratch file that holds nothing but these
// values, so it never decodes a value it did not set.
bool settingsText(
    const QVector<QPair<QString, QVariant>> &values, QByteArray *text, QString *reason)
{
    // The scratch file is closed before QSettings opens it by name, and it is removed when scratch
    // goes out of scope.
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/ortelia-settings-XXXXXX.ini"));
    if (!scratch.open()) {
        *reason = scratch.errorString();
        return false;
    }
    scratch.close();
    int keys = 0;
    {
        QSettings settings(scratch.fileName(), QSettings::IniFormat);
        settings.setIniCodec("utf-8");
        for (const auto &value : values)
            settings.setValue(value.first, value.second);
        // Counted from what QSettings holds, so keys that collide count once.
        keys = settings.allKeys().size();
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            *reason = QCoreApplication::translate(
                "QSettingsFileReader", "the settings text could not be made");
            return false;
        }
    }
    QFile rendered(scratch.fileName());
    if (!rendered.open(QIODevice::ReadOnly)) {
        *reason = rendered.errorString();
        return false;
    }
    *text = rendered.readAll();
    rendered.close();
    // QSettings reports success for a file it could not flush: every key must be in the text.
    QSettingsFileReader check(scratch.fileName());
    if (!check.isReadable() || check.settings().allKeys().size() != keys) {
        *reason = QCoreApplication::translate(
            "QSettingsFileReader", "the settings text could not be made (%1)")
                      .arg(QDir::toNativeSeparators(QDir::tempPath()));
        return false;
    }
    return true;
}
