#include "shell/qconfigloader.h"

#include "qpropertyservice.h"

#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"
#include "shell/qsettingsfilereader.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

// Nesting beyond this, or more includes than this in one file, is treated as runaway.
constexpr int MaxIncludeDepth = 32;
constexpr int MaxIncludeCount = 4096;
// The bytes all includes of one file may pull in together: a small file repeating a large
// include would otherwise cost minutes and gigabytes at start.
constexpr qint64 MaxIncludedBytes = 16 * 1024 * 1024;

const QString DisabledKey = QStringLiteral("disabled");
// Key of the sessions file that lists the empty folders.
const QString GroupsKey = QStringLiteral("groups");

bool isSessionsPath(const QString &path)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*[\\/]+"));
    QString p = path;
    p.remove(leading);
    return p.startsWith(QLatin1String("sessions"));
}

bool isPasswordKey(const QString &key)
{
    // The wildcard "*/password" with "*" spanning separators, matched anywhere.
    static const QRegularExpression password(
        QStringLiteral(".*/password"), QRegularExpression::CaseInsensitiveOption);
    return password.match(key).hasMatch();
}

// A password read back from INI text may come as a list when it holds a comma.
QString passwordText(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// Leaves of a map as relative paths ("a/b/c") with their values; maps are not leaves. Empty
// maps (folders without content) are listed in emptyMaps when it is given.
void collectLeaves(const QVariantMap &map, const QString &prefix,
    QVector<QPair<QString, QVariant>> &out, QStringList *emptyMaps = nullptr)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it.value().userType() == QMetaType::QVariantMap) {
            const QVariantMap child = it.value().toMap();
            if (child.isEmpty() && emptyMaps)
                *emptyMaps << key;
            collectLeaves(child, key, out, emptyMaps);
        } else {
            out.append(qMakePair(key, it.value()));
        }
    }
}

// Whether key ("a/b/c") lies in one of the excluded subtrees ("a", "a/b").
bool inExcludedSubtree(const QString &key, const QStringList &excluded)
{
    return std::any_of(excluded.cbegin(), excluded.cend(), [&](const QString &subtree) {
        return key == subtree
            || (key.startsWith(subtree) && key.at(subtree.size()) == QLatin1Char('/'));
    });
}

// Saved passwords are kept as plain strings, whatever the file made of them.
void normalisePasswords(QVariantMap &map, const QString &prefix)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it.value().userType() == QMetaType::QVariantMap) {
            QVariantMap child = it.value().toMap();
            normalisePasswords(child, key);
            it.value() = child;
        } else if (isPasswordKey(key)) {
            const QString text = passwordText(it.value());
            if (!text.isEmpty())
                it.value() = text;
        }
    }
}

// Groups nested deeper than this (keys with that many "/") are not read.
constexpr int MaxGroupDepth = 256;

QVariantMap readSettingsGroup(QSettingsFileReader &reader, int depth, bool *truncated)
{
    QSettings &settings = reader.settings();
    QVariantMap map;
    if (settings.contains(DisabledKey) && reader.value(DisabledKey).toBool())
        return map;
    QStringList groups = settings.childGroups();
    if (depth >= MaxGroupDepth && !groups.isEmpty()) {
        *truncated = true;
        groups.clear();
    }
    for (const QString &group : qAsConst(groups)) {
        // Keys such as "/" or "//a" list an empty group, which names this group again.
        if (group.isEmpty())
            continue;
        settings.beginGroup(group);
        const QVariantMap child = readSettingsGroup(reader, depth + 1, truncated);
        settings.endGroup();
        if (!child.isEmpty())
            map.insert(group, child);
    }
    const QStringList keys = settings.childKeys();
    for (const QString &key : keys)
        map.insert(key, reader.value(key));
    return map;
}

// The file's bytes up to the first zero byte; false when it cannot be opened.
bool readUpToZero(const QString &fileName, QByteArray *data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *data = file.readAll();
    const int zero = data->indexOf('\0');
    if (zero >= 0)
        data->truncate(zero);
    return true;
}

void warnParse(const QString &fileName, int line, const QString &error)
{
    qCWarning(lcBase, "%s",
        qPrintable(QStringLiteral("Error parse file '%1' line %2: %3")
                       .arg(QFileInfo(fileName).fileName())
                       .arg(line)
                       .arg(error)));
}

bool canReplace(const QString &fileName)
{
    const QFileInfo file(fileName);
    const QFileInfo dir(file.absolutePath());
    return dir.isDir() && dir.isWritable() && !file.isSymLink()
        && (!file.exists() || (file.isFile() && file.isWritable()));
}

} // namespace

class QConfigLoaderPrivate
{
    Q_DECLARE_PUBLIC(QConfigLoader)
public:
    explicit QConfigLoaderPrivate(QConfigLoader *q)
        : q_ptr(q)
        , store(QPropertyService::instance())
    { }
    virtual ~QConfigLoaderPrivate() = default;

    bool loadSettings(const QString &fileName, QVariantMap *map) const;
    bool loadJson(const QString &fileName, QVariant *value) const;
    bool writeSettings(const QString &target, const QString &path, const QVariantMap &map,
        const QStringList &excluded, QString *error) const;
    bool isRefused(const QString &name, const QString &fileName) const;
    bool writeTo(const QString &name, const QString &target, const QString &path,
        const QVariantMap &map, const QStringList &excluded, QString *error);

    QConfigLoader *q_ptr;
    QAbstractPropertyService *store;
    QMap<QString, QString> registry;
    // Files that were not loaded (damaged, too large), by name; the last file found for each
    // name, loaded or not; where this run saves the values of a refused file instead.
    QMultiMap<QString, QString> refused;
    QMap<QString, QString> lastFound;
    QMap<QString, QString> recovered;
    // Texts for the user since the last takeMessages().
    QStringList messages;
};

bool QConfigLoaderPrivate::loadSettings(const QString &fileName, QVariantMap *map) const
{
    if (QFileInfo(fileName).size() > QSettingsFileReader::MaxFileSize) {
        qCWarning(lcBase, "%s",
            qPrintable(QStringLiteral("'%1' is larger than %2 bytes and is not read")
                           .arg(QFileInfo(fileName).fileName())
                           .arg(QSettingsFileReader::MaxFileSize)));
        return false;
    }
    QSettingsFileReader reader(fileName);
    bool truncated = false;
    *map = readSettingsGroup(reader, 0, &truncated);
    if (reader.isDamaged()) {
        // Not registered either: writing it back would read the damaged value.
        qCWarning(lcBase, "%s",
            qPrintable(QStringLiteral("'%1' holds a damaged value; the file is not used")
                           .arg(QFileInfo(fileName).fileName())));
        map->clear();
        return false;
    }
    if (truncated) {
        qCWarning(lcBase, "%s",
            qPrintable(QStringLiteral("'%1': groups nested deeper than %2 levels are skipped")
                           .arg(QFileInfo(fileName).fileName())
                           .arg(MaxGroupDepth)));
    }
    return true;
}

// Expands "${name.json}" strings in place, depth first, each include resolved
// against the top-level file's directory. Returns false (with a warning) when a
// file does not parse on its own or the includes do not end. A combined text
// that does not parse gives an invalid value.
namespace {

// One expanded file's span in the combined text; lines counts the line feeds that expanded
// includes added inside it, to report lines of its own text.
struct Span
{
    QString file;
    int start;
    int end;
    int lines;
};

// Why the include of next (named name in the text) is refused, empty when it is taken; counts
// its size into includedBytes.
QString includeRefusal(
    const QVector<Span> &open, const QString &next, const QString &name, qint64 *includedBytes)
{
    const QString nextKey = QFileInfo(next).canonicalFilePath();
    for (const Span &span : open) {
        if (!nextKey.isEmpty() && QFileInfo(span.file).canonicalFilePath() == nextKey)
            return QStringLiteral("include cycle through '%1'").arg(name);
    }
    const qint64 size = QFileInfo(next).size();
    if (*includedBytes + size > MaxIncludedBytes) {
        return QStringLiteral("'%1' would make the includes more than %2 bytes")
            .arg(name)
            .arg(MaxIncludedBytes);
    }
    *includedBytes += size;
    return QString();
}

} // namespace

bool QConfigLoaderPrivate::loadJson(const QString &fileName, QVariant *value) const
{
    static const QRegularExpression include(QStringLiteral("\"\\s*\\$\\{([^{]+\\.json)\\}\\s*\""));

    const QString topDir = QFileInfo(fileName).absolutePath();
    QString current = QFileInfo(fileName).absoluteFilePath();
    QVector<Span> open;
    QString combined;
    int position = 0;
    int matchLength = 0;
    int includes = 0;
    qint64 includedBytes = 0;

    QByteArray topData;
    for (;;) {
        QByteArray data;
        readUpToZero(current, &data);
        if (open.isEmpty())
            topData = data;
        QJsonParseError error;
        QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError) {
            warnParse(current, data.left(error.offset).count('\n'), error.errorString());
            return false;
        }
        const QString text = QString::fromUtf8(data);
        if (open.isEmpty()) {
            combined = text;
            open.append({current, 0, int(text.size()), 0});
        } else {
            const int delta = text.size() - matchLength;
            const int addedLines = text.count(QLatin1Char('\n'))
                - combined.midRef(position, matchLength).count(QLatin1Char('\n'));
            combined.replace(position, matchLength, text);
            for (Span &span : open) {
                span.end += delta;
                span.lines += addedLines;
            }
            open.append({current, position, position + int(text.size()), 0});
        }

        const QRegularExpressionMatch match = include.match(combined, position);
        if (!match.hasMatch())
            break;
        position = match.capturedStart();
        matchLength = match.capturedLength();
        while (open.size() > 1 && open.last().end <= position)
            open.removeLast();

        const Span &includer = open.last();
        // Counted only for a warning: counting at every include costs time in the square of
        // the text's length.
        const auto line = [&] {
            return combined.midRef(includer.start, position - includer.start)
                       .count(QLatin1Char('\n'))
                - includer.lines;
        };
        const QString next
            = QFileInfo(topDir + QLatin1Char('/') + match.captured(1)).absoluteFilePath();
        const QString refusal = includeRefusal(open, next, match.captured(1), &includedBytes);
        if (!refusal.isEmpty() || open.size() > MaxIncludeDepth || ++includes > MaxIncludeCount) {
            warnParse(includer.file, line(),
                !refusal.isEmpty()
                    ? refusal
                    : QStringLiteral("includes nested deeper than %1 levels or more than %2 "
                                     "includes")
                          .arg(MaxIncludeDepth)
                          .arg(MaxIncludeCount));
            return false;
        }
        current = next;
    }

    // A file without includes is taken as it stands: its text may hold bytes that are no UTF-8
    // (the reader takes them in strings), which a round trip through QString would change.
    *value = QJsonDocument::fromJson(includes == 0 ? topData : combined.toUtf8()).toVariant();
    return true;
}

// Writes the map as a new file: the file on disk is never read for it (it may hold what the
// loader refused), and it replaces the target only once it is complete.
bool QConfigLoaderPrivate::writeSettings(const QString &target, const QString &path,
    const QVariantMap &map, const QStringList &excluded, QString *error) const
{
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QCheckedSaveFile::message(target,
            QConfigLoader::tr("the folder \"%1\" cannot be created")
                .arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }

    const bool sessions = isSessionsPath(path);
    bool holdsPassword = false;
    QVector<QPair<QString, QVariant>> leaves;
    QStringList emptyFolders;
    collectLeaves(map, QString(), leaves, sessions ? &emptyFolders : nullptr);
    // Empty folders have no key of their own: the "groups" list names them, and the login
    // window makes them again at the next start.
    if (sessions) {
        emptyFolders.erase(std::remove_if(emptyFolders.begin(), emptyFolders.end(),
                               [&](const QString &folder) {
                                   return inExcludedSubtree(folder, excluded)
                                       || folder == GroupsKey;
                               }),
            emptyFolders.end());
        if (!emptyFolders.isEmpty())
            leaves.append(qMakePair(GroupsKey, QVariant(emptyFolders)));
    }
    QVector<QPair<QString, QVariant>> values;
    for (const auto &leaf : qAsConst(leaves)) {
        QString key = leaf.first;
        while (key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1Char('\\')))
            key.remove(0, 1);
        if (inExcludedSubtree(key, excluded))
            continue;
        if (sessions && isPasswordKey(key)) {
            const QString password = passwordText(leaf.second);
            if (password.isEmpty())
                continue;
            const QString member
                = key.left(key.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("member");
            const auto found = std::find_if(leaves.cbegin(), leaves.cend(),
                [&](const QPair<QString, QVariant> &l) { return l.first == member; });
            if (found != leaves.cend() && !found->second.toBool())
                continue;
            values.append(qMakePair(key, QVariant(password)));
            holdsPassword = true;
            continue;
        }
        if (leaf.second.isValid()) {
            values.append(qMakePair(key, leaf.second));
            // Any saved password (the service password of the settings, too) keeps the file
            // private.
            if (isPasswordKey(QLatin1Char('/') + key))
                holdsPassword = true;
        }
    }

    QByteArray text;
    QString reason;
    if (!settingsText(values, &text, &reason)) {
        *error = QCheckedSaveFile::message(target, reason);
        return false;
    }
    return QCheckedSaveFile::writeFile(
        target, text, holdsPassword ? QCheckedSaveFile::Secret : QCheckedSaveFile::Private, error);
}

QConfigLoader::QConfigLoader(QObject *parent)
    : QObject(parent)
    , d_ptr(new QConfigLoaderPrivate(this))
{
    load(QCoreApplication::applicationName(), QStringLiteral("/sessions"));
    load(QStringLiteral("settings"), QStringLiteral("/settings"));
    load(QString(), QStringLiteral("/config/devices"), QStringLiteral("devices"));
}

QConfigLoader::~QConfigLoader() = default;

void QConfigLoader::load(const QString &name, const QString &path, const QString &subdir)
{
    const QString fileName = name.isEmpty() ? QStringLiteral("*") : name;
    const QString target = path.isEmpty() ? fileName : path;
    const QStringList directories = searchPaths(subdir);
    QFileInfoList files;
    for (const QString &directory : directories) {
        // Sorted by name so that the override order within a directory is stable.
        files << QDir(directory).entryInfoList(QStringList(fileName + QStringLiteral(".*")),
            QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    if (fileName == QLatin1String("*")) {
        const QString base = target == QLatin1String("/") ? QString() : target;
        for (const QFileInfo &file : qAsConst(files))
            loadFile(file, base + QLatin1Char('/') + file.baseName(), fileName);
        return;
    }
    // Saves go to the user's own file when the file that wins is not written (JSON, read-only):
    // that copy must then win at the next start too, or the next save writes the old values back.
    const QString fallback
        = QFileInfo(userConfigPath() + QLatin1Char('/') + fileName + QStringLiteral(".ini"))
              .absoluteFilePath();
    const auto isFallback
        = [&](const QFileInfo &file) { return file.absoluteFilePath() == fallback; };
    const auto own = std::find_if(files.begin(), files.end(), isFallback);
    if (own != files.end() && !isFallback(files.last())) {
        const QFileInfo winner = files.last();
        const QString suffix = winner.suffix().toLower();
        const bool written = (suffix == QLatin1String("ini") || suffix == QLatin1String("conf"))
            && canReplace(winner.absoluteFilePath());
        if (!written) {
            const QFileInfo moved = *own;
            files.erase(own);
            files.append(moved);
            qCInfo(lcBase, "'%s' is not written: '%s' holds the saved values",
                qPrintable(winner.absoluteFilePath()), qPrintable(fallback));
        }
    }
    for (const QFileInfo &file : qAsConst(files))
        loadFile(file, target, fileName);
}

bool QConfigLoader::loadFile(const QFileInfo &file, const QString &path, const QString &name)
{
    Q_D(QConfigLoader);
    const QString suffix = file.suffix().toLower();
    QVariant value;
    if (suffix == QLatin1String("ini") || suffix == QLatin1String("conf")
        || suffix == QLatin1String("json"))
        d->lastFound.insert(name, file.absoluteFilePath());
    if (suffix == QLatin1String("ini") || suffix == QLatin1String("conf")) {
        QVariantMap map;
        if (!d->loadSettings(file.absoluteFilePath(), &map)) {
            d->refused.insert(name, file.absoluteFilePath());
            return false;
        }
        if (isSessionsPath(path))
            normalisePasswords(map, QString());
        if (!map.isEmpty())
            value = map;
    } else if (suffix == QLatin1String("json")) {
        if (!d->loadJson(file.absoluteFilePath(), &value))
            return false;
        if ((value.userType() == QMetaType::QVariantMap && value.toMap().isEmpty())
            || (value.userType() == QMetaType::QVariantList && value.toList().isEmpty()))
            value = QVariant();
    } else {
        return false;
    }
    d->registry.insert(name, file.absoluteFilePath());
    qCDebug(lcBase) << "loaded" << file.absoluteFilePath() << "at" << path;
    if (value.isValid())
        d->store->writeProperty(path, value);
    return true;
}

bool QConfigLoader::save(const QString &name, const QString &path, const QStringList &excluded)
{
    Q_D(QConfigLoader);
    const QString registered = d->registry.value(name);
    QString subtree = path;
    if (name == QLatin1String("*")) {
        if (registered.isEmpty()) {
            qCWarning(lcBase, "Cannot save '%s': no file was loaded for it", qPrintable(path));
            return false;
        }
        subtree = path + QLatin1Char('/') + QFileInfo(registered).baseName();
    }
    const QVariantMap map = d->store->readProperty(subtree).toMap();
    if (map.isEmpty())
        return true;

    const QString fallback = name == QLatin1String("*")
        ? QString()
        : userConfigPath() + QLatin1Char('/') + name + QStringLiteral(".ini");
    QString target = registered;
    const QString suffix = QFileInfo(registered).suffix().toLower();
    if (registered.isEmpty() || suffix == QLatin1String("json") || !canReplace(registered)) {
        if (fallback.isEmpty()) {
            const QString message = QCheckedSaveFile::message(registered,
                QFileInfo(registered).isSymLink()
                    ? tr("it is a symbolic link, which is not written through")
                    : tr("the file cannot be written"));
            qCWarning(lcBase, "%s", qPrintable(message));
            d->messages << message;
            return false;
        }
        if (!registered.isEmpty())
            qCInfo(lcBase, "'%s' is not written, saving to '%s'", qPrintable(registered),
                qPrintable(fallback));
        target = fallback;
    }

    // The last file found for the name was refused: its values of this run go beside it (not
    // into an earlier file, which that one would override at the next start).
    const QString last = d->lastFound.value(name);
    const QString lastSuffix = QFileInfo(last).suffix().toLower();
    if (name != QLatin1String("*") && d->isRefused(name, last)
        && (lastSuffix == QLatin1String("ini") || lastSuffix == QLatin1String("conf")))
        target = last;

    QString error;
    if (d->writeTo(name, target, subtree, map, excluded, &error)) {
        if (!d->isRefused(name, target))
            d->registry.insert(name, target);
        return true;
    }
    qCWarning(lcBase, "%s", qPrintable(error));
    if (target == fallback || fallback.isEmpty()) {
        d->messages << error;
        return false;
    }
    QString fallbackError;
    if (!d->writeTo(name, fallback, subtree, map, excluded, &fallbackError)) {
        qCWarning(lcBase, "%s", qPrintable(fallbackError));
        d->messages << error << fallbackError;
        return false;
    }
    qCInfo(lcBase, "saved to '%s' instead", qPrintable(fallback));
    d->messages << error + QLatin1Char(' ')
            + tr("The values were saved to \"%1\" instead.")
                  .arg(QDir::toNativeSeparators(fallback));
    if (!d->isRefused(name, fallback))
        d->registry.insert(name, fallback);
    return true;
}

bool QConfigLoaderPrivate::isRefused(const QString &name, const QString &fileName) const
{
    const QFileInfo file(fileName);
    const QStringList files = refused.values(name);
    return std::any_of(files.cbegin(), files.cend(), [&](const QString &each) {
        const QFileInfo other(each);
        return other.absoluteFilePath() == file.absoluteFilePath()
            || (file.exists() && other.canonicalFilePath() == file.canonicalFilePath());
    });
}

// A file refused at start is never written: the values go to a new file beside it, the same
// one for every save of this run. Its suffix keeps it from being loaded in the refused file's
// place.
bool QConfigLoaderPrivate::writeTo(const QString &name, const QString &target, const QString &path,
    const QVariantMap &map, const QStringList &excluded, QString *error)
{
    if (!isRefused(name, target))
        return writeSettings(target, path, map, excluded, error);
    // Nothing of this run to keep (only excluded entries such as the template site).
    QVector<QPair<QString, QVariant>> leaves;
    collectLeaves(map, QString(), leaves);
    if (std::all_of(leaves.cbegin(), leaves.cend(), [&](const QPair<QString, QVariant> &leaf) {
            return inExcludedSubtree(leaf.first, excluded);
        }))
        return true;
    QString &aside = recovered[QFileInfo(target).absoluteFilePath()];
    const bool first = aside.isEmpty();
    if (first) {
        aside = target + QStringLiteral(".recovered-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    }
    if (!writeSettings(aside, path, map, excluded, error))
        return false;
    const QString notice
        = QConfigLoader::tr(
            "\"%1\" could not be read at start and is left as it is. The changes of this session "
            "are saved in \"%2\"; rename that file to use it.")
              .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(aside));
    if (first) {
        qCWarning(lcBase, "'%s' was refused at start and is not written; saved to '%s'",
            qPrintable(target), qPrintable(aside));
    }
    messages << notice;
    return true;
}

QStringList QConfigLoader::takeMessages()
{
    Q_D(QConfigLoader);
    return std::exchange(d->messages, QStringList());
}

bool QConfigLoader::saveAll()
{
    // The template site is made at every start and never saved; sites and folders that only
    // carry its name in theirs are.
    const bool sessions = save(QCoreApplication::applicationName(), QStringLiteral("/sessions"),
        QStringList(QStringLiteral("New Site")));
    const bool settings = save(QStringLiteral("settings"), QStringLiteral("/settings"));
    return sessions && settings;
}

QString QConfigLoader::registeredFile(const QString &name) const
{
    Q_D(const QConfigLoader);
    return d->registry.value(name);
}

QStringList QConfigLoader::searchPaths(const QString &subdir)
{
    QStringList entries = QStandardPaths::standardLocations(QStandardPaths::ConfigLocation);
    entries << QCoreApplication::applicationDirPath() << QDir::currentPath();
    entries.removeDuplicates();

    const QString application = QCoreApplication::applicationName();
    const QRegularExpression endsWithApplication(
        QRegularExpression::escape(application) + QLatin1Char('$'));
    const bool rootHome = QDir::homePath() == QLatin1String("/");

    QStringList result;
    auto add = [&](const QString &directory) {
        const QString candidate
            = subdir.isEmpty() ? directory : directory + QLatin1Char('/') + subdir;
        if (QFileInfo(candidate).isDir())
            result << candidate;
    };
    for (QString entry : qAsConst(entries)) {
        if (rootHome && entry.startsWith(QLatin1String("//")))
            entry.insert(1, QLatin1String("root"));
        add(entry);
        if (!endsWithApplication.match(entry).hasMatch())
            add(entry + QLatin1Char('/') + application);
    }
    return result;
}

QString QConfigLoader::userConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QLatin1Char('/')
        + QCoreApplication::applicationName();
}

bool naturalLessThan(const QString &a, const QString &b)
{
    static const QRegularExpression token(QStringLiteral("[\\d.]+|\\D+"));
    static const QRegularExpression nonDigit(QStringLiteral("\\D+"));
    static const QRegularExpression significant(QStringLiteral("[^0]|.$"));
    auto ta = token.globalMatch(a);
    auto tb = token.globalMatch(b);
    while (ta.hasNext() && tb.hasNext()) {
        const QString x = ta.next().captured().toLower();
        const QString y = tb.next().captured().toLower();
        if (!nonDigit.match(x).hasMatch() && !nonDigit.match(y).hasMatch()) {
            bool okx = false;
            bool oky = false;
            const qlonglong nx = x.toLongLong(&okx, 10);
            const qlonglong ny = y.toLongLong(&oky, 10);
            if (okx && oky) {
                if (nx != ny)
                    return nx < ny;
                continue;
            }
            // Beyond 64 bits: without leading zeros the longer run is the larger number.
            const QStringRef dx = x.midRef(x.indexOf(significant));
            const QStringRef dy = y.midRef(y.indexOf(significant));
            if (dx.size() != dy.size())
                return dx.size() < dy.size();
            const int order = dx.compare(dy);
            if (order != 0)
                return order < 0;
            continue;
        }
        const int order = x.compare(y);
        if (order != 0)
            return order < 0;
    }
    return !ta.hasNext() && tb.hasNext();
}

QString fileTypeLabel(unsigned index)
{
    static const char *const labels[] = {
        QT_TRANSLATE_NOOP("QConfigLoader", "All files (*.ini *.conf *.json)"),
        QT_TRANSLATE_NOOP("QConfigLoader", "INI file (*.ini)"),
        QT_TRANSLATE_NOOP("QConfigLoader", "Configuration file(*.conf)"),
        QT_TRANSLATE_NOOP("QConfigLoader", "JavaScript Object Notation (*.json)"),
    };
    if (index >= sizeof(labels) / sizeof(labels[0]))
        return QString();
    return QCoreApplication::translate("QConfigLoader", labels[index]);
}

QByteArray readCompactText(const QString &fileName)
{
    static const QRegularExpression breaks(QStringLiteral("(\\s*[\\r\\n]+\\s*)|(^\\s+)|(\\s+$)"));
    QByteArray data;
    if (!readUpToZero(fileName, &data))
        return QByteArray();
    QByteArray text = QString::fromUtf8(data).remove(breaks).toUtf8();
    return text.isNull() ? QByteArray("") : text;
}
