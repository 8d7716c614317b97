// Feeds arbitrary bytes as a calibration file to the import of a device page.
// One page is built from each sample module description in config/devices, and
// each page's own JSON export is kept. Byte 0 picks the page (bits 2..7) and the
// file form (bits 0..1: JSON, INI, ".conf"); the rest is the file. Each input
// starts from the page's own export, so that an input gives the same result
// whatever ran before it: a page an import changed loads its own file again
// before its next input. Whatever the file holds, a failed import says why and
// changes nothing, and after an import the page still exports a JSON file that
// imports again (INI and ".conf" files keep only the calibration parameters and
// do not load back by design).
#include "../deviceui/data/devicepagefixture.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qchangepreview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const QDeviceWidget *page)
{
    fprintf(stderr, "%s: %s\n", what, qPrintable(page->lastError()));
    std::abort();
}

const char *const Suffixes[] = {"json", "ini", "conf"};

struct Page
{
    std::unique_ptr<QDeviceWidget> widget;
    QString initial; // the page's own JSON export
    bool changed = false; // by an import since it last loaded its own file
};

struct Fixture
{
    QTemporaryDir dir;
    std::vector<Page> pages;
};

Fixture *setUp()
{
    static int argc = 1;
    static char name[] = "fuzz_calibrationimport";
    static char *argv[] = {name, nullptr};
    static Fixture *instance = [] {
        // This process only: the pages are never shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The description loader reads the configuration search paths: point
        // them at an empty directory so that no file of the machine is read.
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        // Never destroyed: its destruction at exit, after the pages' statics, would
        // run Qt's clean-up over widgets that are still there.
        new QApplication(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.*=false\nqtkvo.*=false"));
        // No dialog: a file of another unit is taken, and every preview accepted.
        QCalibrationPrompts::setTestMode(true);
        QCalibrationPrompts::setSerialAnswer(true);
        QChangePreviewDialog::setTestAnswer(true);
        auto *created = new Fixture;
        const QStringList samples
            = QDir(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"))
                  .entryList(QStringList(QStringLiteral("*.json")), QDir::Files, QDir::Name);
        for (const QString &sample : samples) {
            Page page;
            const QString base = QFileInfo(sample).completeBaseName();
            page.widget = fixture::page(base);
            page.initial = created->dir.filePath(base + QStringLiteral(".initial.json"));
            if (!page.widget->exportToFile(page.initial) || page.widget->hasPendingChanges())
                std::abort();
            created->pages.push_back(std::move(page));
        }
        if (created->pages.empty())
            std::abort();
        return created;
    }();
    return instance;
}

} // namespace

// The pages are built before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int counter = 0;
    Fixture *f = setUp();
    if (size == 0 || !f->dir.isValid())
        return 0;
    Page &page = f->pages.at(size_t(data[0] >> 2) % f->pages.size());
    const int form = (data[0] & 0x03) % 3;
    const QString suffix = QLatin1String(Suffixes[form]);
    QDeviceWidget *widget = page.widget.get();

    if (page.changed) {
        if (!widget->importData(QStringList {page.initial}))
            fail("the page's own file does not import", widget);
        widget->clearPendingChanges();
        page.changed = false;
    }

    // A fresh name for every input: the settings reader caches files by name.
    const QString path = f->dir.filePath(QStringLiteral("in%1.").arg(counter++) + suffix);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const bool imported = widget->importData(QStringList {path});
    QFile::remove(path);
    // Messages are only noted in test mode: keep the list from growing.
    QCalibrationPrompts::clearMessages();
    if (!imported) {
        if (widget->lastError().isEmpty())
            std::abort();
        if (widget->hasPendingChanges())
            fail("a refused file changed the page", widget);
        return 0;
    }
    page.changed = true;

    // Whatever the import left in the editors is a page state its own file keeps.
    const QString again = f->dir.filePath(QStringLiteral("out%1.json").arg(counter));
    if (!widget->exportToFile(again))
        std::abort();
    const bool reimported = widget->importData(QStringList {again});
    QFile::remove(again);
    if (!reimported)
        fail("the page's file after the import does not import", widget);
    return 0;
}
