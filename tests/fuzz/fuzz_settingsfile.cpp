// Feeds arbitrary bytes as an INI or ".conf" file to the configuration loader.
// Byte 0 picks the suffix (bit 0) and whether the file is loaded below
// "/sessions" (bit 1, where saved passwords are made plain strings); the rest is
// the file. Whatever the file holds, the loaded tree keeps no group that is
// switched off ("disabled" converting to true) and no empty group, and below
// "/sessions" no password leaf holding text is left as a list. A value written
// as "@Variant(...)" may itself be any map, so files that may hold one (an '@'
// or an escape anywhere) are only loaded.
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QConfigLoader *loader = nullptr;
};

Fixture *fixture()
{
    static int argc = 1;
    static char name[] = "fuzz_settingsfile";
    static char *argv[] = {name, nullptr};
    static Fixture *instance = [] {
        // The loader's constructor reads the configuration search paths: point
        // them at an empty directory so that no file of the machine is read.
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        // As in the program, a GUI application runs: a value stored as
        // "@Variant(...)" may be an image, a font or a colour.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false\nqtkvo.*=false"));
        auto *created = new Fixture;
        created->loader = new QConfigLoader;
        return created;
    }();
    return instance;
}

// A group that made it into the tree is neither empty nor switched off. Below
// "/sessions" every key under a ".../password..." path counts as a password and
// is turned into text after the groups were read, so there the switch is not
// looked at.
void checkGroup(const QVariantMap &map, bool sessions, bool passwords)
{
    if (!passwords && map.value(QStringLiteral("disabled")).toBool())
        std::abort();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() != QMetaType::QVariantMap)
            continue;
        const QVariantMap child = it.value().toMap();
        if (child.isEmpty())
            std::abort();
        checkGroup(child, sessions,
            passwords
                || (sessions
                    && it.key().startsWith(QLatin1String("password"), Qt::CaseInsensitive)));
    }
}

// Below "/sessions", a password given as a comma-separated value comes back as one string.
void checkPasswords(const QVariantMap &map, const QString &prefix)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it.value().userType() == QMetaType::QVariantMap) {
            checkPasswords(it.value().toMap(), key);
            continue;
        }
        if (!key.contains(QLatin1String("/password"), Qt::CaseInsensitive))
            continue;
        const int type = it.value().userType();
        if ((type == QMetaType::QStringList || type == QMetaType::QVariantList)
            && !it.value().toStringList().join(QLatin1Char(',')).isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int counter = 0;
    Fixture *f = fixture();
    if (size == 0 || !f->dir.isValid())
        return 0;
    // A fresh name for every input: the settings reader caches files by name.
    const QString path = f->dir.filePath(QStringLiteral("in%1.%2").arg(counter++).arg(
        (data[0] & 0x01) ? QStringLiteral("conf") : QStringLiteral("ini")));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const QString target
        = (data[0] & 0x02) ? QStringLiteral("/sessions") : QStringLiteral("/fuzz/settings");
    QAbstractPropertyService *store = QPropertyService::instance();

    const bool accepted = f->loader->loadFile(QFileInfo(path), target, QStringLiteral("fuzz"));
    QFile::remove(path);
    if (!accepted) {
        // Only a damaged stored value refuses a readable INI file, and then
        // nothing of it is entered.
        if (store->readProperty(target).isValid())
            std::abort();
        return 0;
    }
    if (f->loader->registeredFile(QStringLiteral("fuzz")) != QFileInfo(path).absoluteFilePath())
        std::abort();

    const QVariant loaded = store->readProperty(target);
    if (loaded.isValid()) {
        if (loaded.userType() != QMetaType::QVariantMap)
            std::abort();
        // A typed value needs an '@', written or escaped (quotes may split its name).
        const QByteArray text
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), int(size - 1));
        const bool variants = text.contains('@') || text.contains('\\');
        if (!variants) {
            checkGroup(loaded.toMap(), target == QLatin1String("/sessions"), false);
            if (target == QLatin1String("/sessions"))
                checkPasswords(loaded.toMap(), QString());
        }
        store->removeProperty(target);
    }
    return 0;
}
