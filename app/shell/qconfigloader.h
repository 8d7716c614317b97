#ifndef QCONFIGLOADER_H
#define QCONFIGLOADER_H

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QConfigLoaderPrivate;

// Finds the configuration files (sites, window settings, module descriptions),
// loads them into the property store and writes sites and settings back.
class QConfigLoader : public QObject
{
    Q_OBJECT
public:
    // Loads the sessions, the settings and every module description.
    explicit QConfigLoader(QObject *parent = nullptr);
    ~QConfigLoader() override;

    // Loads every file "name.*" of every search directory (below subdir) into path.
    // An empty path means the name itself, an empty name means every file, each
    // one at path + "/" + its base name.
    void load(
        const QString &name, const QString &path = QString(), const QString &subdir = QString());
    // Loads one ".ini", ".conf" or ".json" file into path and registers it under name.
    bool loadFile(const QFileInfo &file, const QString &path, const QString &name);

    // Writes the store subtree at path back into the file registered under name;
    // the excluded subtrees (paths relative to path, such as "New Site") are left out of the
    // file. For the sessions, empty folders are listed under the key "groups".
    // Returns false (and logs why) when the data could not be written anywhere. Files are
    // written the checked way (QCheckedSaveFile), new ones readable by the owner only. A file
    // that was refused when loaded (damaged, too large) is never written: its values go to
    // "<file>.recovered-<date>-<time>" beside it, the same file for every save of a run.
    bool save(
        const QString &name, const QString &path, const QStringList &excluded = QStringList());
    // Writes "/sessions" and "/settings" back.
    bool saveAll();
    // Texts for the user from the saves since the last call: every failure with the file and
    // the reason, and where the values of a refused file went.
    QStringList takeMessages();

    // The file registered under name (empty when none).
    QString registeredFile(const QString &name) const;

    // The directories searched for configuration files, in load order.
    static QStringList searchPaths(const QString &subdir = QString());
    // Where sessions and settings are saved when their own file cannot be written.
    static QString userConfigPath();

protected:
    std::unique_ptr<QConfigLoaderPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QConfigLoader)
    Q_DISABLE_COPY(QConfigLoader)
};

// Natural-order comparison: digit runs compare as numbers, the rest as lower-case text.
bool naturalLessThan(const QString &a, const QString &b);

// File dialog filter labels: 0 all configuration files, 1 INI, 2 ".conf", 3 JSON;
// an empty string for any other index.
QString fileTypeLabel(unsigned index);

// The file's UTF-8 text (up to the first zero byte) with every line break and the
// blanks around it removed, trimmed; a null byte array when the file cannot be opened.
QByteArray readCompactText(const QString &fileName);

#endif // QCONFIGLOADER_H
