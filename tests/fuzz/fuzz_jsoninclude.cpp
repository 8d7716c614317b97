// Feeds a small set of JSON files to the configuration loader's include
// expansion. The input is split at zero bytes into up to four files, written as
// a.json (the file loaded), b.json, c.json and d.json in one directory, so that
// strings such as "${b.json}" reach the other files, and files including each
// other (or themselves) reach the cycle and depth limits. Whatever the files
// hold, the load ends; a file set without includes loads as its own document.
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define HAVE_LSAN_INTERFACE 1
#endif
#endif

namespace {

const char *const FileNames[] = {"a.json", "b.json", "c.json", "d.json"};
constexpr int FileCount = 4;

struct Fixture
{
    QTemporaryDir dir;
    QConfigLoader *loader = nullptr;
};

Fixture *fixture()
{
    static int argc = 1;
    static char name[] = "fuzz_jsoninclude";
    static char *argv[] = {name, nullptr};
    static Fixture *instance = [] {
        // The loader's constructor reads the configuration search paths: point
        // them at an empty directory so that no file of the machine is read.
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        static QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false\nqtkvo.*=false"));
        auto *created = new Fixture;
        created->loader = new QConfigLoader;
        return created;
    }();
    return instance;
}

// Qt's JSON reader leaks the earlier value of a key that an object holds twice;
// that is not ours to find, so the reference parse here is exempt from leak
// checking (the loader's own parses are not).
QVariant referenceParse(const QByteArray &text, bool *ok)
{
#ifdef HAVE_LSAN_INTERFACE
    __lsan_disable();
#endif
    QJsonParseError error;
    const QVariant value = QJsonDocument::fromJson(text, &error).toVariant();
#ifdef HAVE_LSAN_INTERFACE
    __lsan_enable();
#endif
    *ok = error.error == QJsonParseError::NoError;
    return value;
}

// Whether an object in the text holds a key twice (keys compared as written; a
// rough scan that needs no valid JSON).
bool hasDuplicateKey(const QByteArray &text)
{
    QVector<QSet<QByteArray>> objects; // keys seen, per open object or array (arrays unused)
    QVector<bool> isObject;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            objects.append(QSet<QByteArray>());
            isObject.append(c == '{');
        } else if ((c == '}' || c == ']') && !objects.isEmpty()) {
            objects.removeLast();
            isObject.removeLast();
        } else if (c == '"') {
            int end = i + 1;
            while (end < text.size() && text.at(end) != '"')
                end += text.at(end) == '\\' ? 2 : 1;
            const QByteArray key = text.mid(i + 1, end - i - 1);
            int next = end + 1;
            while (next < text.size() && QByteArray(" \t\r\n").contains(text.at(next)))
                ++next;
            if (next < text.size() && text.at(next) == ':' && !objects.isEmpty()
                && isObject.last()) {
                if (objects.last().contains(key))
                    return true;
                objects.last().insert(key);
            }
            i = end;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixture *f = fixture();
    if (!f->dir.isValid())
        return 0;
    const QList<QByteArray> parts
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)).split('\0');
    for (int i = 0; i < FileCount; ++i) {
        const QString path = f->dir.filePath(QLatin1String(FileNames[i]));
        if (i >= parts.size()) {
            QFile::remove(path);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(parts.at(i));
    }

    const QString target = QStringLiteral("/fuzz/json");
    QAbstractPropertyService *store = QPropertyService::instance();
    // Qt's JSON reader leaks the earlier value of a key that an object holds
    // twice (see referenceParse()): only for such files is the load exempt from
    // leak checking.
    bool duplicates = false;
    for (int i = 0; i < FileCount && i < parts.size(); ++i)
        duplicates = duplicates || hasDuplicateKey(parts.at(i));
#ifdef HAVE_LSAN_INTERFACE
    if (duplicates)
        __lsan_disable();
#endif
    const bool loaded = f->loader->loadFile(
        QFileInfo(f->dir.filePath(QLatin1String(FileNames[0]))), target, QStringLiteral("fuzz"));
#ifdef HAVE_LSAN_INTERFACE
    if (duplicates)
        __lsan_enable();
#endif
    const QVariant value = store->readProperty(target);
    store->removeProperty(target);

    // Without a "${...json}" string the top file is loaded as it stands.
    const QByteArray top = parts.first();
    if (!top.contains("${")) {
        bool ok = false;
        const QVariant expected = referenceParse(top, &ok);
        if (loaded != ok)
            std::abort();
        const bool empty = !expected.isValid()
            || (expected.userType() == QMetaType::QVariantMap && expected.toMap().isEmpty())
            || (expected.userType() == QMetaType::QVariantList && expected.toList().isEmpty());
        if (ok && !empty && !value.isValid())
            std::abort();
    }
    return 0;
}
