#ifndef QKVOMODBUSCONFIGUREPARSER_H
#define QKVOMODBUSCONFIGUREPARSER_H

#include "qtkvo_export.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

/*! \file qkvomodbusconfigureparser.h
    The register map of the Modbus framework and its conversion helpers; the
    helper functions are pure and may be called from any thread. */

//! A settings tree: string keys, variant values, nested maps for branches.
typedef QVariantMap QMapSettings;

/*! One mapped register group, one repetition of it, or one bit of a register.
    isValid(): a known type and a non-negative address. */
struct QTKVO_EXPORT WordInfo
{
    int type = 0; //!< QMetaType id; 0 marks an invalid record
    int address = -1; //!< after subtracting the address base; negative is invalid
    int bit = -1; //!< bit number of a single-bit record
    QString path; //!< store path below the engine's root ("${INDEX}" replaced)
    QString suffix; //!< the "suffix" setting (a unit text)
    QVariant scale; //!< factor applied to read values; invalid, 0 or 1: none
    int size = 1; //!< number of 16-bit words
    QStringList select; //!< the "select" setting (texts to choose from)
    QString name; //!< the "name" setting, or this repetition's entry of "names"
    QVariant readonly; //!< true when the value must not be written
    QVariant min; //!< the "min" setting: the lowest allowed value
    QVariant max; //!< the "max" setting: the highest allowed value
    QVariant defaultValue; //!< the "default" setting

    //! Whether the record has a known type and a non-negative address.
    bool isValid() const { return type > 0 && address >= 0; }
};

//! One named bit of a register.
struct QTKVO_EXPORT QAddressBits
{
    int bit = -1; //!< bit number 0..15
    QString path; //!< store path of the bit's value
};

/*! Turns an address settings tree into a register map: address -> WordInfo, path -> WordInfo.

    Settings: a key containing "addressbase" gives the number subtracted from
    every address; every other key not starting with "a" is a register address
    (decimal or "0x" hex) whose map holds "path" (with "${INDEX}" for
    repetitions), "format", "size", "count"/"counts", "scale", "names", "select",
    "readonly", "min", "max", "default", "word" and bit numbers "0".."15" naming
    single bits. Bad entries are logged and skipped.

    Threads: a value once built; the const members may be called from any thread.
    Returned WordInfo pointers belong to the parser and live as long as it does.
    Errors: nothing fails; a lookup that finds nothing returns null or empty. */
class QTKVO_EXPORT QKvoModbusConfigureParser
{
public:
    //! Builds the map from settings (empty settings: an empty map).
    explicit QKvoModbusConfigureParser(const QMapSettings &settings = QMapSettings());
    //! Frees the records.
    ~QKvoModbusConfigureParser();

    //! The first record of a path (separators trimmed); null when none.
    WordInfo *data(const QString &path) const;
    /*! The record whose words cover address, or with bit >= 0 the record of that
        bit of a bit register; null when none. */
    WordInfo *data(int address, int bit = -1) const;
    //! Every record starting at or covering address: its group, then its bits.
    QList<WordInfo *> datas(int address) const;
    /*! The first record with the path hash that also matches address, bit and
        path where those are given (-1, -1, empty: any); null when none. */
    WordInfo *dataHash(uint hash, int address, int bit, const QString &path) const;

    //! The number subtracted from the configured addresses.
    int addressBase() const { return m_addressBase; }
    /*! Whether the register at address is marked "word" (a bit register that is
        also addressed as a whole). */
    bool isWord(int address) const { return m_words.value(address, false); }
    //! The named bits of the register at address.
    QList<QAddressBits> bits(int address) const { return m_bits.value(address); }
    //! Start addresses of all groups and bits, in ascending order.
    QList<int> addresses() const;
    //! Whether no record was made.
    bool isEmpty() const { return m_records.empty(); }

    /*! Index -> text from a map ("1": "a") or a list ("a", or "3:a"); entries
        without a numeric index are skipped. */
    static QMap<int, QString> toMap(const QVariant &value);

private:
    Q_DISABLE_COPY(QKvoModbusConfigureParser)

    void parseAddress(const QString &key, int address, const QVariant &value);
    // The count records of a group from address on, indexed and named by counts and names.
    void enterGroup(const WordInfo &group, int count, const QMap<int, QString> &counts,
        const QMap<int, QString> &names, bool word, bool bitsOnly);
    // One bool record per named bit of the word at address.
    void enterBits(int address, const QList<QAddressBits> &bits, const QVariant &readonly);
    void enter(WordInfo *info);
    WordInfo *recordAt(int address) const;

    std::vector<std::unique_ptr<WordInfo>> m_records;
    QHash<uint, QList<WordInfo *>> m_hashes; // path hash -> records, in insertion order
    QMap<int, uint> m_addresses; // every reserved word address -> path hash
    // (path hash, word) -> the first group record of that path covering the word
    QHash<quint64, WordInfo *> m_firstCover;
    static quint64 coverKey(uint hash, int word) { return (quint64(hash) << 32) | uint(word); }
    QMap<int, bool> m_words;
    QMap<int, QList<QAddressBits>> m_bits;
    int m_addressBase = 0;
};

// Helpers of the register map; pure functions, any thread.

//! A decimal or "0x" hexadecimal integer; 0 with ok false for anything else.
QTKVO_EXPORT int stringToInteger(const QString &text, bool *ok = nullptr);
//! The text without non-word characters at both ends, separator runs made one "/".
QTKVO_EXPORT QString trimmedSeparator(const QString &text);
/*! The value of words (least significant word first) as the QMetaType type
    (long and int as int, ulong and uint as uint); invalid for an unsupported type. */
QTKVO_EXPORT QVariant fromVector(const QVector<quint16> &words, int type);
/*! The words of value converted to type (0: its own type, double as float),
    least significant word first; count words for a QByteArray; empty when it
    cannot be converted (a warning in the category "qt.modbus"). */
QTKVO_EXPORT QVector<quint16> toVector16(const QVariant &value, int type = 0, int count = 0);

//! Debug output of a record.
QTKVO_EXPORT QDebug operator<<(QDebug debug, const WordInfo &info);
//! Debug output of a record, or of a null pointer.
QTKVO_EXPORT QDebug operator<<(QDebug debug, const WordInfo *info);
//! Debug output of a named bit.
QTKVO_EXPORT QDebug operator<<(QDebug debug, const QAddressBits &bits);

#endif // QKVOMODBUSCONFIGUREPARSER_H
