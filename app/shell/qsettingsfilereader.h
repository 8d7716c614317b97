#ifndef QSETTINGSFILEREADER_H
#define QSETTINGSFILEREADER_H

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

class QSettings;
class QSettingsFileReaderPrivate;

// Reads an INI or ".conf" file that may come from anywhere. QSettings turns a
// value written as "@Variant(...)" or "@DateTime(...)" into whatever binary data
// its bytes describe: images, regions, fonts with any counts, nested as deep as
// the file goes. Such data crashes the program or exhausts its memory or stack.
// The reader hands QSettings a copy of the file in which no value starts with
// "@" (every '@', written or escaped, becomes a character the file does not
// hold), so QSettings only unescapes text; value() then decodes the typed forms
// as QSettings would, binary data only when it is plain: numbers, text, flags,
// dates, geometry, and lists and maps of them, nested at most MaxDepth deep,
// with counts the data can hold.
class QSettingsFileReader
{
public:
    // The largest file that is read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    static constexpr int MaxDepth = 32;

    explicit QSettingsFileReader(const QString &fileName);
    ~QSettingsFileReader();

    // False when the file cannot be read or is larger than MaxFileSize; the
    // settings are then empty.
    bool isReadable() const;
    // Groups and keys of the file; read values through value().
    QSettings &settings();
    // The value of key in the current group of settings(), as QSettings gives it;
    // a binary value that is not plain data gives an invalid value and marks the
    // file damaged.
    QVariant value(const QString &key);
    // Whether a value read so far was refused.
    bool isDamaged() const;

    // Whether data (binary "@Variant" data as QDataStream writes it in the given
    // stream version) holds only plain values.
    static bool isPlainVariantData(const QByteArray &data, int streamVersion);

private:
    Q_DISABLE_COPY(QSettingsFileReader)
    std::unique_ptr<QSettingsFileReaderPrivate> d;
};

// The INI text QSettings writes for the values (keys "group/key"; ".conf" files are the same
// text on this platform). False with *reason when the text could not be made.
bool settingsText(
    const QVector<QPair<QString, QVariant>> &values, QByteArray *text, QString *reason);

#endif // QSETTINGSFILEREADER_H
