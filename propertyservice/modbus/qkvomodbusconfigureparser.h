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

// A settings tree: string keys, variant values, nested maps for branches.
typedef QVariantMap QMapSettings;

// One mapped register group, one repetition of it, or one bit of a register.
struct QTKVO_EXPORT WordInfo
{
    int type = 0; // QMetaType id; 0 marks an invalid record
    int address = -1; // after subtracting the address base; negative is invalid
    int bit = -1; // bit number of a single-bit record
    QString path;
    QString suffix;
    QVariant scale;
    int size = 1; // number of 16-bit words
    QStringList select;
    QString name;
    QVariant readonly;
    QVariant min;
    QVariant max;
    QVariant defaultValue;

    bool isValid() const { return type > 0 && address >= 0; }
};

struct QTKVO_EXPORT QAddressBits
{
    int bit = -1;
    QString path;
};

// Turns an address settings tree into a register map: address -> WordInfo, path -> WordInfo.
class QTKVO_EXPORT QKvoModbusConfigureParser
{
public:
    explicit QKvoModbusConfigureParser(const QMapSettings &settings = QMapSettings());
    ~QKvoModbusConfigureParser();

    WordInfo *data(const QString &path) const;
    WordInfo *data(int address, int bit = -1) const;
    QList<WordInfo *> datas(int address) const;
    WordInfo *dataHash(uint hash, int address, int bit, const QString &path) const;

    int addressBase() const { return m_addressBase; }
    bool isWord(int address) const { return m_words.value(address, false); }
    QList<QAddressBits> bits(int address) const { return m_bits.value(address); }
    // Start addresses of all groups and bits, in ascending order.
    QList<int> addresses() const;
    bool isEmpty() const { return m_records.empty(); }

    static QMap<int, QString> toMap(const QVariant &value);

private:
    Q_DISABLE_COPY(QKvoModbusConfigureParser)

    void parseAddress(const QString &key, int address, const QVariant &value);
    void enter(WordInfo *info);
    WordInfo *recordAt(int address) const;

    std::vector<std::unique_ptr<WordInfo>> m_records;
    QHash<uint, QList<WordInfo *>> m_hashes; // path hash -> records, in insertion order
    QMap<int, uint> m_addresses; // every reserved word address -> path hash
    QMap<int, bool> m_words;
    QMap<int, QList<QAddressBits>> m_bits;
    int m_addressBase = 0;
};

QTKVO_EXPORT int stringToInteger(const QString &text, bool *ok = nullptr);
QTKVO_EXPORT QString trimmedSeparator(const QString &text);
QTKVO_EXPORT QVariant fromVector(const QVector<quint16> &words, int type);
QTKVO_EXPORT QVector<quint16> toVector16(const QVariant &value, int type = 0, int count = 0);

QTKVO_EXPORT QDebug operator<<(QDebug debug, const WordInfo &info);
QTKVO_EXPORT QDebug operator<<(QDebug debug, const WordInfo *info);
QTKVO_EXPORT QDebug operator<<(QDebug debug, const QAddressBits &bits);

#endif // QKVOMODBUSCONFIGUREPARSER_H
