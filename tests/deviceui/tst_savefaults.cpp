/*
 * Runs each of the program's file writers against a 1 MiB tmpfs mounted over a temporary
 * directory, inside a mount namespace this test thread unshares. Each row injects one fault: no
 * free space, one free page, a read-only remount, or a symbolic link at the target. cases() maps a
 * writer name to a file name, the file's prior content and a Writer callable, and
 * writerKeepsOldFile_data crosses those names with the four faults. init and cleanup clear the
 * mount between rows, while fill and remount set up and lift the faults.
 */
#include "calibration/qcalibrationhistory.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "data/devicepagefixture.h"
#include "deviceui/qcalibrationvalues.h"
#include "deviceui/ui/qexcelexport.h"
#include "inventory/qinventorystore.h"
#include "inventory/ui/qinventoryexport.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "trace/qbustraceline.h"
#include "trace/ui/qbustracewindow.h"
#include "trend/ui/qtrendwindow.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Every file the program writes, on a small file system of its own that runs full, turns
// read-only, or holds a link where the file should be. The old file must stay byte for byte,
// the writer must say it failed, and its message must name the file and the reason. Runs as
// root in a private mount namespace; skipped where that cannot be had.
class tst_SaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void writerKeepsOldFile_data();
    void writerKeepsOldFile();

private:
    // Writes target; false with the user's message in *error.
    using Writer = std::function<bool(const QString &target, QString *error)>;
    struct Case
    {
        QString fileName;
        QByteArray old; // a valid file of its kind, as it was before
        Writer write;
    };
    static QMap<QString, Case> cases();
    bool fill(qint64 leave);
    bool remount(bool readOnly);

    // Path of the temporary directory the tmpfs is mounted over; it is also set as HOME.
    QString m_mount;
    // The user configuration directory under the new HOME, where each target file and any link
    // partner are created.
    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_base;
    // Set only after the tmpfs mount succeeded; without it, cleanup and cleanupTestCase leave the
    // file system alone.
    bool m_mounted = false;
};

namespace {

// Returns a marker instead of failing, so a missing or unreadable old file shows up as a mismatch
// with the old content.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Builds a completed run for the given serial: 16 channels with points at 4 and 20, as-found and
// as-left offset by 0.01 and 0.001 times the channel number, and eight old and new values per
// channel. For example, channel 3 at 20 gets 20.03 as found and 20.003 as left.
QCalibrationRun run(const QString &serial)
{
    QCalibrationRun r;
    r.identity.insert(QStringLiteral("serialNumber"), serial);
    r.identity.insert(QStringLiteral("productCode"), QStringLiteral("100516008"));
    r.started = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    r.finished = r.started.addSecs(600);
    r.outcome = QCalibrationRun::Completed;
    r.technician = QStringLiteral("Technician ") + QString(40, QLatin1Char('t'));
    for (int c = 1; c <= 16; ++c) {
        QCalibrationRun::Channel channel;
        channel.channel = c;
        for (double nominal : {4.0, 20.0}) {
            QCalibrationRun::Point p;
            p.nominal = nominal;
            p.asFound = nominal + 0.01 * c;
            p.asLeft = nominal + 0.001 * c;
            channel.points.append(p);
        }
        for (int k = 0; k < 8; ++k) {
            channel.oldValues.insert(QStringLiteral("c%1_p%2").arg(c).arg(k), 1000 + k);
            channel.newValues.insert(QStringLiteral("c%1_p%2").arg(c).arg(k), 2000 + k);
        }
        r.channels.append(channel);
    }
    return r;
}

// 40 sites with 12 modules each, 480 modules in all, so the inventory writers produce a large
// output.
QList<InventorySite> sites()
{
    QList<InventorySite> list;
    for (int s = 0; s < 40; ++s) {
        InventorySite site;
        site.name = QStringLiteral("Plant %1").arg(s);
        site.last.time = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
        site.last.host = QStringLiteral("10.0.0.%1").arg(s);
        for (int n = 1; n <= 12; ++n) {
            InventoryModule m;
            m.node = n;
            m.productCode = 100516008;
            m.name = QStringLiteral("AI8-420");
            m.firmware = QStringLiteral("1.4");
            m.serial = 25102300 + s * 100 + n;
            m.checksum = QStringLiteral("0badc0de");
            m.seen = site.last.time;
            site.last.insert(m);
        }
        list.append(site);
    }
    return list;
}

// Many values, so that every file is larger than the room a fault leaves.
QVariantMap calibrationValues()
{
    QVariantMap values;
    // 600 keys, from c0_p0 to c74_p7: i = 13 gives c1_p5 with the value 1013.5.
    for (int i = 0; i < 600; ++i)
        values.insert(QStringLiteral("c%1_p%2").arg(i / 8).arg(i % 8), 1000.5 + i);
    return values;
}

// Clears the subtree at path, then writes a host and a port for 300 sites; Site 7, for example,
// gets port 6687. The settings writers then save this store.
void fillStore(const QString &path)
{
    auto *store = QPropertyService::instance();
    store->removeProperty(path, false);
    for (int i = 0; i < 300; ++i) {
        store->writeProperty(
            QStringLiteral("%1/Site %2/host").arg(path).arg(i), QStringLiteral("10.0.1.%1").arg(i));
        store->writeProperty(QStringLiteral("%1/Site %2/port").arg(path).arg(i), 6680 + i);
    }
}

} // namespace

QMap<QString, tst_SaveFaults::Case> tst_SaveFaults::cases()
{
    QMap<QString, Case> all;
    // The old content is a one-key settings file. The writer first loads the target into the store
    // at path and gives up if that fails, except when the target is a symbolic link, so that the
    // link case still reaches the save.
    auto settingsCase = [](const QString &name, const QString &path) {
        return Case {name + QStringLiteral(".ini"), "[General]\nold=1\n",
            [name, path](const QString &target, QString *error) {
                QPropertyService::instance()->removeProperty(path, false);
                QConfigLoader loader;
                if (!loader.loadFile(QFileInfo(target), path, name)
                    && !QFileInfo(target).isSymLink())
                    return false;
                fillStore(path);
                // The loader's messages, joined by line breaks, are the error text the test
                // inspects.
                const bool saved = loader.save(name, path);
                *error = loader.takeMessages().join(QLatin1Char('\n'));
                return saved;
            }};
    };
    // Two settings files: the sessions file named after the application, and the general settings
    // file.
    all.insert(QStringLiteral("sites"), settingsCase(QStringLiteral("Ortelia-500"), "/sessions"));
    all.insert(QStringLiteral("settings"), settingsCase(QStringLiteral("settings"), "/settings"));
    // The calibration values writer runs once per file format, picked by the target's suffix; the
    // JSON target starts with JSON content, the others with an INI section.
    for (const char *suffix : {"ini", "conf", "json"}) {
        const QString name = QStringLiteral("ai8.") + QLatin1String(suffix);
        all.insert(QStringLiteral("calibration ") + QLatin1String(suffix),
            Case {name,
                name.endsWith(QLatin1String("json")) ? QByteArray("{\"ai\": {\"q\": 1}}\n")
                                                     : QByteArray("[ai]\nq=1\n"),
                [](const QString &target, QString *error) {
                    return QCalibrationValues::write(target, QStringLiteral("ai"),
                        calibrationValues(), {{QStringLiteral("serialNumber"), "1"}}, error);
                }});
    }
    // The history starts as three compact JSON lines of the same run; the writer appends one more
    // run, whose serial matches the case's file name.
    QByteArray history;
    const QCalibrationRun earlier = run(QStringLiteral("25102320"));
    for (int i = 0; i < 3; ++i)
        history += QJsonDocument(earlier.toJson()).toJson(QJsonDocument::Compact) + '\n';
    all.insert(QStringLiteral("calibration history"),
        Case {QStringLiteral("25102320.jsonl"), history, [](const QString &target, QString *error) {
                  // The history directory is pointed at the target's folder before appending.
                  CalibrationHistory::setDirectory(QFileInfo(target).absolutePath());
                  return CalibrationHistory::append(run(QStringLiteral("25102320")), error);
              }});
    all.insert(QStringLiteral("inventory"),
        Case {QStringLiteral("inventory.json"),
            "{\"format\":\"ortelia-site-inventory\",\"version\":1,\"sites\":[]}",
            [](const QString &target, QString *error) {
                QInventoryStore store(target);
                for (const InventorySite &site : sites())
                    store.setSite(site);
                const bool saved = store.save();
                *error = store.errorString();
                return saved;
            }});
    all.insert(QStringLiteral("inventory csv"),
        Case {
            QStringLiteral("inventory.csv"), "site\r\n", [](const QString &target, QString *error) {
                return exportInventoryCsv(sites(), target, error);
            }});
    all.insert(QStringLiteral("inventory xlsx"),
        Case {QStringLiteral("inventory.xlsx"), "PK old workbook",
            [](const QString &target, QString *error) {
                return exportInventoryXlsx(sites(), target, error);
            }});
    // Shared by the CSV and PNG rows: 8 series of 400 one-second samples ending now. The raw value
    // is i times (s + 1) and the physical value a hundredth of that, so series v2 at sample 10
    // gets raw 30 and 0.3.
    auto trend = [](const QString &target, QString *error, bool png) {
        QTrendWindow window;
        window.resize(900, 600);
        // The plot keeps the last minutes: the samples end now.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 400 * 1000;
        for (int s = 0; s < 8; ++s) {
            const QString key = QStringLiteral("v%1").arg(s);
            window.addSeries(key, key);
            for (int i = 0; i < 400; ++i)
                window.addSample(key, start + i * 1000, i * (s + 1), i * 0.01 * (s + 1));
        }
        return png ? window.exportPng(target, error) : window.exportCsv(target, error);
    };
    all.insert(QStringLiteral("trend csv"),
        Case {QStringLiteral("trend.csv"), "time,series,raw,physical\n",
            [trend](
                const QString &target, QString *error) { return trend(target, error, false); }});
    all.insert(QStringLiteral("trend png"),
        Case {QStringLiteral("trend.png"), "\x89PNG old",
            [trend](const QString &target, QString *error) { return trend(target, error, true); }});
    all.insert(QStringLiteral("bus trace log"),
        Case {QStringLiteral("trace.log"), "(1.000000) can0 703#00\n",
            [](const QString &target, QString *error) {
                QBusTraceWindow window;
                QVector<QBusTraceLine> lines;
                // 2000 lines whose identifiers cycle through 0x580 to 0x58f, one millisecond
                // apart.
                for (int i = 0; i < 2000; ++i) {
                    QBusTraceLine line;
                    line.id = 0x580 + (i % 16);
                    line.timeUs = 1700000000000000LL + i * 1000;
                    line.setPayload(QByteArray::fromHex("4318100200000000"));
                    lines.append(line);
                }
                window.appendLines(lines);
                return window.saveLog(target, error);
            }});
    all.insert(QStringLiteral("certificate pdf"),
        Case {QStringLiteral("certificate.pdf"), "%PDF-1.4 old\n%%EOF\n",
            [](const QString &target, QString *error) {
                return CalibrationCertificateWriter::writePdf(
                    run(QStringLiteral("25102320")), target, error);
            }});
    all.insert(QStringLiteral("certificate xlsx"),
        Case {QStringLiteral("certificate.xlsx"), "PK old certificate",
            [](const QString &target, QString *error) {
                return CalibrationCertificateWriter::writeXlsx(
                    run(QStringLiteral("25102320")), target, error);
            }});
    all.insert(QStringLiteral("excel export"),
        Case {QStringLiteral("ai16.xlsx"), "PK old export",
            [](const QString &target, QString *error) {
                auto page = fixture::page(QStringLiteral("ai16-100513016"));
                return exportToExcel(page.get(), target, error);
            }});
    return all;
}

void tst_SaveFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    QPropertyService::instance();
    // Without root, unshare and mount cannot succeed, so the whole test case is skipped rather
    // than failed.
    if (::geteuid() != 0)
        QSKIP("needs root for a mount namespace of its own");
    // Only this thread moves to the new namespace; the files are written from it.
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP(qPrintable(QStringLiteral("no mount namespace: ") + qt_error_string(errno)));
    // Marking every mount as recursively private keeps the tmpfs mount and the later remounts from
    // propagating out of this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP(
            qPrintable(QStringLiteral("mounts cannot be made private: ") + qt_error_string(errno)));
    m_base.reset(new QTemporaryDir);
    QVERIFY(m_base->isValid());
    m_mount = m_base->path();
    // size=1m caps the file system at one mebibyte, so fill reaches ENOSPC quickly.
    if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=1m,mode=0755")
        != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + qt_error_string(errno)));
    m_mounted = true;
    // The user's configuration directory lies there too: a failed save has nowhere else to go.
    qputenv("HOME", QFile::encodeName(m_mount));
    // The configuration path is derived from HOME, so it must lie inside the mount, or the faults
    // would not reach it.
    m_dir = QConfigLoader::userConfigPath();
    QVERIFY(m_dir.startsWith(m_mount));
}

void tst_SaveFaults::init()
{
    // The outcome is ignored; mkpath below recreates the configuration directory each row needs.
    QVERIFY(QDir(m_mount).removeRecursively() || true);
    QVERIFY(QDir().mkpath(m_dir));
}

void tst_SaveFaults::cleanup()
{
    // Nothing to undo when initTestCase skipped before mounting.
    if (!m_mounted)
        return;
    // Made writable first, so the filler and any leftovers can be deleted.
    remount(false);
    QFile::remove(m_mount + QStringLiteral("/filler"));
    const QStringList entries
        = QDir(m_mount).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries) {
        const QString path = m_mount + QLatin1Char('/') + entry;
        // Symbolic links to directories are removed as links, not followed.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

void tst_SaveFaults::cleanupTestCase()
{
    // A lazy detach succeeds even if something inside is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
}

// Fills the file system up to `leave` free bytes (whole pages).
bool tst_SaveFaults::fill(qint64 leave)
{
    // Writes 4096-byte pages until a write fails, then shortens the filler by leave bytes. On a
    // file system that accepted 250 pages, 1024000 bytes, fill(4096) shrinks the filler to 1019904
    // and so frees one page.
    const QByteArray name = QFile::encodeName(m_mount + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(4096, 'f');
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
        if (n <= 0)
            break;
        size += n;
    }
    // The setup succeeds only if the loop stopped because the disk was full; any other error fails
    // it. qMax keeps the length from going negative when leave exceeds what was written.
    const bool ok = errno == ENOSPC && ::ftruncate(fd, off_t(qMax<qint64>(0, size - leave))) == 0;
    ::close(fd);
    return ok;
}

bool tst_SaveFaults::remount(bool readOnly)
{
    // The same size and mode options are passed again with MS_REMOUNT, and only the read-only flag
    // changes.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(
               "tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", flags, "size=1m,mode=0755")
        == 0;
}

void tst_SaveFaults::writerKeepsOldFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("fault");
    const QStringList faults {QStringLiteral("disk full before the write"),
        QStringLiteral("disk full in the middle"), QStringLiteral("read-only file system"),
        QStringLiteral("symbolic link as target")};
    // cases() is built here only for its keys; each row pairs one writer with one of the four
    // faults, so the 15 writers give 60 rows.
    const QStringList writers = cases().keys();
    for (const QString &writer : writers) {
        for (const QString &fault : faults)
            QTest::addRow("%s, %s", qPrintable(writer), qPrintable(fault)) << writer << fault;
    }
}

void tst_SaveFaults::writerKeepsOldFile()
{
    QFETCH(QString, writer);
    QFETCH(QString, fault);
    const Case c = cases().value(writer);
    const QString target = m_dir + QLatin1Char('/') + c.fileName;
    // The file that holds the old content: the target itself, or what its link points to.
    QString old = target;
    // For the link fault the old content lives in a separate file, named elsewhere- plus the file
    // name, and the target is a link to it; the expected reason is then the text "symbolic link"
    // rather than a system error string.
    if (fault.startsWith(QLatin1String("symbolic"))) {
        old = m_dir + QStringLiteral("/elsewhere-") + c.fileName;
        QVERIFY(QFile::link(old, target));
    }
    {
        // The old file is written before the fault is set up, while the file system still has room
        // and is writable.
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(c.old), qint64(c.old.size()));
    }

    QString reason;
    if (fault == QLatin1String("disk full before the write")) {
        QVERIFY(fill(0));
        reason = qt_error_string(ENOSPC);
    } else if (fault == QLatin1String("disk full in the middle")) {
        // One free page lets the write begin and then fail partway, because each case's output is
        // larger than that.
        QVERIFY(fill(4096));
        reason = qt_error_string(ENOSPC);
    } else if (fault == QLatin1String("read-only file system")) {
        QVERIFY(remount(true));
        reason = qt_error_string(EROFS);
    } else {
        reason = QStringLiteral("symbolic link");
    }

    QString error;
    // The writer runs with the fault in place.
    const bool written = c.write(target, &error);
    // The fault is lifted at once, so the checks below and the next row start from a writable file
    // system with free room.
    remount(false);
    QFile::remove(m_mount + QStringLiteral("/filler"));

    QVERIFY2(!written, qPrintable(error));
    // The message must name the target in native separators and contain the reason, such as the
    // system text for ENOSPC or EROFS.
    QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(readAll(old), c.old);
    // The link must survive, not be replaced by a regular file, and without the link fault no link
    // may appear.
    QCOMPARE(QFileInfo(target).isSymLink(), old != target);
    // Any other file left in the directory, hidden ones included, such as a temporary copy, fails
    // the row.
    QStringList left = QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.removeAll(c.fileName);
    left.removeAll(QFileInfo(old).fileName());
    QCOMPARE(left, QStringList());
}

QTEST_MAIN(tst_SaveFaults)
#include "tst_savefaults.moc"
