/*
 * Exercises the site inventory: classifyInventory compares two module lists node by node, the text
 * helpers turn its result into a summary and log lines, QInventoryStore loads and saves sites as a
 * JSON file, and QInventoryRecorder ties these together over a session. The helpers in the
 * anonymous namespace build modules and scans from a compact colon-and-space text so each case
 * fits on one line, and statuses() turns a result back into a compact text for comparison. Store
 * tests write into a QTemporaryDir and read back through a fresh store, so every check goes
 * through the disk. Recorder tests seed a file with one store, record, then reload with another
 * store to see what was kept.
 */
#include "inventory/qinventoryrecorder.h"
#include "inventory/qinventorystore.h"
#include "inventory/qsiteinventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// node:productCode[:serial[:firmware[:checksum]]], "-" for a value the scan did not read.
InventoryModule mod(const QString &text)
{
    // Absent fields come back from f.value(i) as empty strings, so "5:100" gives empty firmware
    // and checksum; toInt and toUInt give 0 on text they cannot parse.
    const QStringList f = text.split(QLatin1Char(':'));
    InventoryModule m;
    m.node = f.value(0).toInt();
    m.productCode = f.value(1).toUInt();
    // The "-" default makes an absent serial field count as unread, so "2:100" yields serial -1
    // exactly like "2:100:-".
    const QString serial = f.value(2, QStringLiteral("-"));
    m.serial = serial == QLatin1String("-") ? -1 : serial.toLongLong();
    // An absent firmware or checksum is already empty, so only an explicit "-" needs mapping to an
    // empty string.
    m.firmware = f.value(3) == QLatin1String("-") ? QString() : f.value(3);
    m.checksum = f.value(4) == QLatin1String("-") ? QString() : f.value(4);
    // The name follows the node so the expected log lines in texts() can be written out, e.g. node
    // 7 gives "M7".
    m.name = QStringLiteral("M%1").arg(m.node);
    // A fixed UTC time with nonzero milliseconds lets storeRoundTrip check that the seen time
    // survives save and load exactly.
    m.seen = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    return m;
}

QList<InventoryModule> mods(const QString &text)
{
    QList<InventoryModule> list;
    // SkipEmptyParts makes an empty string give an empty list, which the "no scan before" and
    // "nothing found now" rows rely on; doubled spaces are tolerated too.
    for (const QString &m : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list << mod(m);
    return list;
}

// "3:unchanged 5:new".
QString statuses(const QList<InventoryEntry> &entries)
{
    QStringList parts;
    for (const InventoryEntry &e : entries)
        parts << QStringLiteral("%1:%2").arg(e.node()).arg(inventoryStatusText(e.status));
    return parts.join(QLatin1Char(' '));
}

InventoryScan scan(const QString &modules, const QString &time, const QString &host)
{
    InventoryScan s;
    // ISODateWithMs keeps the milliseconds, so a round trip can be compared to the millisecond;
    // text that does not parse gives an invalid QDateTime.
    s.time = QDateTime::fromString(time, Qt::ISODateWithMs);
    s.host = host;
    for (const InventoryModule &m : mods(modules))
        s.insert(m);
    return s;
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class tst_SiteInventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classify_data();
    void classify();
    void texts();
    void storeRoundTrip();
    void damagedFile_data();
    void damagedFile();
    void handEditedEntries();
    void recorderComparesWithVisitBefore();
    void recorderStartsAfreshOnDamagedFile();
    void recorderKeepsUnreadableFile();
};

void tst_SiteInventory::initTestCase()
{
    // Test mode points QStandardPaths at Qt's test locations, so any standard path used during the
    // run stays out of the user's real data.
    QStandardPaths::setTestModeEnabled(true);
}

// Each row gives the previous and current module lists in mod() text and the expected statuses,
// one "node:status" per node.
void tst_SiteInventory::classify_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");

    QTest::newRow("same module") << "5:100:77:1.0:aa"
                                 << "5:100:77:1.0:aa"
                                 << "5:unchanged";
    QTest::newRow("new node") << "5:100:77"
                              << "5:100:77 9:200:88"
                              << "5:unchanged 9:new";
    QTest::newRow("missing node") << "5:100:77 9:200:88"
                                  << "9:200:88"
                                  << "5:missing 9:unchanged";
    // Node 12 is given first yet expected last: the result is ordered by node number, not by input
    // order.
    QTest::newRow("no scan before") << ""
                                    << "12:1:2 4:3:4"
                                    << "4:new 12:new";
    QTest::newRow("nothing found now") << "4:3:4"
                                       << ""
                                       << "4:missing";
    // A different serial at the same node and product counts as a replacement.
    QTest::newRow("other serial") << "5:100:77"
                                  << "5:100:78"
                                  << "5:replaced";
    QTest::newRow("other product, same serial") << "5:100:77"
                                                << "5:101:77"
                                                << "5:replaced";
    // With no serial read on either side, a different product code alone still makes it a
    // replacement.
    QTest::newRow("other product, serial not read") << "2:100"
                                                    << "2:101"
                                                    << "2:replaced";
    QTest::newRow("other firmware") << "5:100:77:1.0:aa"
                                    << "5:100:77:1.1:aa"
                                    << "5:changed";
    QTest::newRow("other checksum") << "5:100:77:1.0:aa"
                                    << "5:100:77:1.0:ab"
                                    << "5:changed";
    // Serial, firmware and checksum all differ here, yet the entry gets the single status
    // replaced.
    QTest::newRow("replacement wins over change") << "5:100:77:1.0:aa"
                                                  << "5:100:78:1.1:ab"
                                                  << "5:replaced";
    // Nodes 1 to 3 give their product code only: nothing else can differ.
    QTest::newRow("low node, product only") << "3:100"
                                            << "3:100"
                                            << "3:unchanged";
    // A value read on one side only ("-" on the other) is not a difference, so the module stays
    // unchanged.
    QTest::newRow("serial read only before") << "5:100:77:1.0:aa"
                                             << "5:100:-:-:-"
                                             << "5:unchanged";
    QTest::newRow("firmware read only now") << "5:100:77:-:aa"
                                            << "5:100:77:2.0:aa"
                                            << "5:unchanged";
    // Modules are matched by node only: the same serial at a new node shows as missing at the old
    // node and new at the other.
    QTest::newRow("module moved to another node") << "5:100:77"
                                                  << "6:100:77"
                                                  << "5:missing 6:new";
    // All five statuses at once; 20 comes after 12 because nodes sort as numbers, not as text.
    QTest::newRow("several, ordered by node")
        << "3:1 5:100:77:1.0:aa 7:200:10 20:300:5"
        << "12:400:1 3:1 5:100:77:1.2:aa 7:200:11"
        << "3:unchanged 5:changed 7:replaced 12:new 20:missing";
}

void tst_SiteInventory::classify()
{
    QFETCH(QString, previous);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    const QList<InventoryEntry> entries = classifyInventory(mods(previous), mods(current));
    QCOMPARE(statuses(entries), expected);
    for (const InventoryEntry &e : entries) {
        // A missing module is shown as it was; the others as they are now.
        const QList<InventoryModule> side
            = mods(e.status == InventoryStatus::Missing ? previous : current);
        // Looks up the module the entry should show on the chosen side; the QVERIFY fails if the
        // entry names a node absent there.
        const auto it = std::find_if(side.cbegin(), side.cend(),
            [&](const InventoryModule &m) { return m.node == e.node(); });
        QVERIFY(it != side.cend());
        QCOMPARE(e.module.serial, it->serial);
        // Every status but New carries a valid previous module, Unchanged included.
        QCOMPARE(e.previous.isValid(), e.status != InventoryStatus::New);
    }
}

// The status-bar summary and one log line per difference say what changed, in short.
void tst_SiteInventory::texts()
{
    // Node 3 is unchanged, 5 changed (firmware and checksum), 7 replaced (serial), 12 and 30 new,
    // 20 missing, hence 2 new, 1 missing, 1 replaced, 1 changed.
    const QList<InventoryEntry> entries
        = classifyInventory(mods("3:1 5:100:77:1.0:aa 7:200:10 20:300:5"),
            mods("12:400:1 3:1 5:100:77:1.2:ab 7:200:11 30:1:1"));
    QCOMPARE(inventorySummary(entries, false),
        QStringLiteral("Inventory: 2 new, 1 missing, 1 replaced, 1 changed"));
    QCOMPARE(inventorySummary(classifyInventory(mods("3:1"), mods("3:1")), false),
        QStringLiteral("Inventory: no changes"));
    // With true and no previous modules the summary reports a first scan and counts the current
    // modules, here 2.
    QCOMPARE(inventorySummary(classifyInventory({}, mods("3:1 4:1")), true),
        QStringLiteral("Inventory: first scan, 2 module(s)"));

    QStringList lines;
    for (const InventoryEntry &e : entries) {
        // The unchanged node 3 yields an empty line and is left out, so only the five differences
        // remain.
        if (!inventoryLine(e).isEmpty())
            lines << inventoryLine(e);
    }
    // Lines follow node order; a changed line lists each differing field as old → new, a replaced
    // line shows the module now and then after "was".
    QCOMPARE(lines,
        QStringList({
            QStringLiteral("Inventory: node 5 changed: M5, product 100, serial 77; "
                           "firmware 1.0 → 1.2, checksum aa → ab"),
            QStringLiteral("Inventory: node 7 replaced: M7, product 200, serial 11; "
                           "was M7, product 200, serial 10"),
            QStringLiteral("Inventory: node 12 new: M12, product 400, serial 1"),
            QStringLiteral("Inventory: node 20 missing: M20, product 300, serial 5"),
            QStringLiteral("Inventory: node 30 new: M30, product 1, serial 1"),
        }));
}

void tst_SiteInventory::storeRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The data directory is made when missing.
    const QString fileName = dir.filePath(QStringLiteral("data/inventory.json"));
    QInventoryStore store(fileName);
    // Loading a file that does not exist yet succeeds and leaves the store empty.
    QVERIFY(store.load());
    QVERIFY(store.sites().isEmpty());

    InventorySite plant;
    // Non-Latin letters, a slash, a comma and quotes in the name check that it is escaped on save
    // and found again by exact text.
    plant.name = QStringLiteral("Цех 2/Линия, \"A\"");
    // Serial 4294967295 lies beyond the signed 32-bit range, so this checks serials are kept as
    // 64-bit; node 3 carries a product code only.
    plant.last = scan(QStringLiteral("3:100516008 12:100511016:4294967295:1.4:87b5d4f2"),
        QStringLiteral("2026-12-01T10:00:00.123Z"), QStringLiteral("10.0.0.7"));
    plant.previous = scan(QStringLiteral("3:100516008"), QStringLiteral("2026-11-01T09:00:00.000Z"),
        QStringLiteral("10.0.0.7"));
    InventorySite lab;
    lab.name = QStringLiteral("Lab/Simulator");
    // Serial 0 is a real serial and must stay distinct from the unread value -1, as checked at the
    // end.
    lab.last = scan(QStringLiteral("7:1:0"), QStringLiteral("2026-12-02T10:00:00.000Z"),
        QStringLiteral("127.0.0.2"));
    store.setSite(plant);
    store.setSite(lab);
    QVERIFY2(store.save(), qPrintable(store.errorString()));
    // Only the final file is left in the data directory: no temporary or backup copies remain
    // after save.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files),
        QStringList {QStringLiteral("inventory.json")});

    QInventoryStore again(fileName);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    // A file the store wrote itself must load with nothing skipped.
    QCOMPARE(again.skippedEntries(), 0);
    QCOMPARE(again.sites().size(), 2);
    // Sites come ordered by name.
    QCOMPARE(again.sites().at(0).name, lab.name);
    const InventorySite read = again.site(plant.name);
    QCOMPARE(read.last.time, plant.last.time);
    QCOMPARE(read.last.host, plant.last.host);
    QCOMPARE(read.previous.time, plant.previous.time);
    QCOMPARE(read.last.modules.size(), 2);
    const InventoryModule low = read.last.modules.at(0);
    QCOMPARE(low.node, 3);
    QCOMPARE(low.productCode, 100516008u);
    // A serial that was never read loads back as unread, with no firmware or checksum invented.
    QVERIFY(!low.hasSerial());
    QVERIFY(low.firmware.isEmpty() && low.checksum.isEmpty());
    const InventoryModule high = read.last.modules.at(1);
    QCOMPARE(high.serial, Q_INT64_C(4294967295));
    QCOMPARE(high.firmware, QStringLiteral("1.4"));
    QCOMPARE(high.checksum, QStringLiteral("87b5d4f2"));
    QCOMPARE(high.name, QStringLiteral("M12"));
    QCOMPARE(high.seen, plant.last.modules.at(1).seen);
    // The lab site had no earlier scan, and that stays an invalid scan after the round trip.
    QVERIFY(!again.site(lab.name).previous.isValid());
    QCOMPARE(again.site(lab.name).last.modules.at(0).serial, Q_INT64_C(0));

    // Reads the raw JSON to check that the written version matches FormatVersion.
    const QJsonObject root = QJsonDocument::fromJson(readFile(fileName)).object();
    QCOMPARE(root.value(QLatin1String("version")).toInt(), QInventoryStore::FormatVersion);
}

void tst_SiteInventory::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // The explicit length 12 keeps the embedded zero byte; without it the QByteArray would stop at
    // the first NUL.
    QTest::newRow("garbage") << QByteArray("\x00\xff{{not json", 12);
    QTest::newRow("cut short") << QByteArray(
        R"({"format":"ortelia-site-inventory","version":1,"sites":[{"name":"A","last":{)");
    // Well-formed JSON whose top level is an array, not an object.
    QTest::newRow("array") << QByteArray(R"([1,2,3])");
    // An object with a sites list but no format marker is not taken for an inventory.
    QTest::newRow("other document") << QByteArray(R"({"sites":[]})");
    // A version above the one this store writes is refused as a whole rather than read in part.
    QTest::newRow("newer version")
        << QByteArray(R"({"format":"ortelia-site-inventory","version":2,"sites":[]})");
    // The version must be a JSON number; the same digit as a string is refused.
    QTest::newRow("version as text")
        << QByteArray(R"({"format":"ortelia-site-inventory","version":"1","sites":[]})");
}

// A file that is no inventory is set aside, reported, and the inventory starts empty; the next
// save makes a good file again.
void tst_SiteInventory::damagedFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.json"));
    QVERIFY(writeFile(fileName, content));

    QInventoryStore store(fileName);
    QVERIFY(!store.load());
    // The error names the file in native separators and says it is damaged.
    QVERIFY(store.errorString().contains(QDir::toNativeSeparators(fileName)));
    QVERIFY(store.errorString().contains(QStringLiteral("damaged")));
    QVERIFY(store.sites().isEmpty());
    // The original is moved aside byte for byte to ".damaged-1", and nothing is left at the
    // original path.
    QCOMPARE(readFile(fileName + QStringLiteral(".damaged-1")), content);
    QVERIFY(!QFile::exists(fileName));

    // A second damaged file takes the next number: the first copy stays as it was.
    QVERIFY(writeFile(fileName, "second"));
    // A throwaway store; its failed load must pick ".damaged-2" and leave ".damaged-1" untouched.
    QVERIFY(!QInventoryStore(fileName).load());
    QCOMPARE(readFile(fileName + QStringLiteral(".damaged-1")), content);
    QCOMPARE(readFile(fileName + QStringLiteral(".damaged-2")), QByteArray("second"));

    InventorySite site;
    site.name = QStringLiteral("A");
    site.last = scan(QStringLiteral("5:1:1"), QStringLiteral("2026-01-01T00:00:00.000Z"), {});
    // The store whose load failed stays usable, and its save writes a fresh file at the original
    // path.
    store.setSite(site);
    QVERIFY(store.save());
    // The saved file gets owner read and write permission only.
    QCOMPARE(QFileInfo(fileName).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QInventoryStore again(fileName);
    QVERIFY(again.load());
    QCOMPARE(again.sites().size(), 1);
}

// Entries that make no sense are left out, the rest of the file is kept.
void tst_SiteInventory::handEditedEntries()
{
    // One valid module (node 5) and one usable one (node 11) among many bad entries, plus sites
    // with no name, an empty name, a duplicate name and a scan that is not an object.
    const QByteArray json = R"({
      "format": "ortelia-site-inventory", "version": 1,
      "sites": [
        {"name": "A", "last": {"time": "2026-05-01T08:00:00Z", "modules": [
            {"node": 5, "productCode": "0x5FDB2A8", "serial": "25102320", "firmware": 7},
            {"node": 0, "productCode": 1},
            {"node": 300, "productCode": 1},
            {"node": "6", "productCode": 1},
            {"node": 7.5, "productCode": 1},
            {"node": 8, "productCode": -1},
            {"node": 9, "productCode": 4294967296},
            {"node": 13, "productCode": 1e300, "serial": -1e300},
            {"node": 10},
            {"node": 5, "productCode": 2},
            "module",
            {"node": 11, "productCode": 3, "serial": "none", "checksum": "ABCD0123",
             "time": "yesterday"}
        ]}, "previous": {"time": "not a time", "modules": []}},
        {"name": "", "last": {"time": "2026-05-01T08:00:00Z", "modules": []}},
        {"last": {"time": "2026-05-01T08:00:00Z", "modules": []}},
        {"name": "A", "last": {"time": "2026-06-01T08:00:00Z", "modules": []}},
        {"name": "B", "last": 5}
      ]})";
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.json"));
    QVERIFY(writeFile(fileName, json));
    QInventoryStore store(fileName);
    QVERIFY2(store.load(), qPrintable(store.errorString()));
    // 10 modules, the scan without time, 3 sites, B's scan.
    QCOMPARE(store.skippedEntries(), 15);
    QCOMPARE(store.sites().size(), 2);
    const InventorySite a = store.site(QStringLiteral("A"));
    // Of the two sites named "A" the first is kept; the later one counts as skipped.
    QCOMPARE(a.last.time, QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
    // The previous scan whose time does not parse is dropped, leaving no previous scan.
    QVERIFY(!a.previous.isValid());
    QCOMPARE(a.last.modules.size(), 2);
    // The product code given as hex text is parsed: 0x5FDB2A8 = 100512424; the serial given as
    // text is parsed too, while a numeric firmware is dropped without losing the module.
    QCOMPARE(a.last.modules.at(0).productCode, 100512424u);
    QCOMPARE(a.last.modules.at(0).serial, Q_INT64_C(25102320));
    QVERIFY(a.last.modules.at(0).firmware.isEmpty());
    QCOMPARE(a.last.modules.at(1).node, 11);
    // The serial "none" does not parse, so node 11 loads with no serial rather than being skipped.
    QVERIFY(!a.last.modules.at(1).hasSerial());
    // The checksum is kept in lower case, and the unparsable "time" leaves seen invalid without
    // dropping the module.
    QCOMPARE(a.last.modules.at(1).checksum, QStringLiteral("abcd0123"));
    QVERIFY(!a.last.modules.at(1).seen.isValid());
    // Site B is kept even though its scan was skipped.
    QVERIFY(store.site(QStringLiteral("B")).isValid());
    QVERIFY(!store.site(QStringLiteral("B")).last.isValid());
    // Skipped entries do not make the file count as damaged: it stays in place.
    QVERIFY(QFile::exists(fileName));
}

// Every record of a session is compared with the scan the site had before the session; the
// next session compares with what this one recorded last.
void tst_SiteInventory::recorderComparesWithVisitBefore()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.json"));
    {
        QInventoryStore store(fileName);
        InventorySite other;
        other.name = QStringLiteral("Other");
        other.last = scan(QStringLiteral("9:9:9"), QStringLiteral("2026-01-01T00:00:00.000Z"), {});
        InventorySite site;
        site.name = QStringLiteral("Plant");
        site.last = scan(QStringLiteral("5:100:77:1.0:aa 7:200:10"),
            QStringLiteral("2026-02-01T00:00:00.000Z"), QStringLiteral("10.0.0.1"));
        store.setSite(other);
        store.setSite(site);
        QVERIFY(store.save());
    }

    QInventoryRecorder recorder;
    recorder.setFileName(fileName);
    QSignalSpy recorded(&recorder, &QInventoryRecorder::recorded);
    QSignalSpy failed(&recorder, &QInventoryRecorder::failed);
    // The host differs from the stored one, to check that the new scan records the host it was
    // given.
    recorder.setSite(QStringLiteral("Plant"), QStringLiteral("10.0.0.2"));
    // With no module added, record() returns false and emits nothing.
    QVERIFY(!recorder.record()); // nothing found yet: nothing stored
    QVERIFY(recorded.isEmpty());

    recorder.addModule(mod(QStringLiteral("5:100:77:1.1:aa")));
    QVERIFY(recorder.record());
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.at(0).at(0).toString(), QStringLiteral("Plant"));
    // The second argument carries the entries; node 7 is missing because it has not been found
    // yet.
    QCOMPARE(statuses(recorded.at(0).at(1).value<QList<InventoryEntry>>()),
        QStringLiteral("5:changed 7:missing"));
    // The third argument is false because the site already had a stored scan.
    QCOMPARE(recorded.at(0).at(2).toBool(), false);

    // Found later in the same session: still compared with the visit before.
    recorder.addModule(mod(QStringLiteral("7:200:10")));
    // The second record compares the whole session again with the stored scan from before the
    // session, not with the record just made, so 5 stays changed and 7 is now unchanged.
    QVERIFY(recorder.record());
    QCOMPARE(statuses(recorder.entries()), QStringLiteral("5:changed 7:unchanged"));
    QVERIFY(failed.isEmpty());

    QInventoryStore store(fileName);
    QVERIFY(store.load());
    const InventorySite site = store.site(QStringLiteral("Plant"));
    // The stored previous scan is the one seeded above, and the last scan holds the new host and
    // both modules of the session.
    QCOMPARE(site.previous.time, QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(site.last.host, QStringLiteral("10.0.0.2"));
    QCOMPARE(site.last.modules.size(), 2);
    QVERIFY(site.last.time > site.previous.time);
    // Recording one site leaves the other sites in the file untouched.
    QVERIFY(store.site(QStringLiteral("Other")).isValid());

    // The next visit.
    QInventoryRecorder next;
    next.setFileName(fileName);
    QSignalSpy nextRecorded(&next, &QInventoryRecorder::recorded);
    next.setSite(QStringLiteral("Plant"), QStringLiteral("10.0.0.2"));
    next.addModule(mod(QStringLiteral("5:100:77:1.1:aa")));
    next.addModule(mod(QStringLiteral("7:200:10")));
    QVERIFY(next.record());
    // The new session compares with what the last one recorded, so firmware 1.1 now counts as
    // unchanged.
    QCOMPARE(statuses(next.entries()), QStringLiteral("5:unchanged 7:unchanged"));

    // A site never seen before.
    QInventoryRecorder fresh;
    fresh.setFileName(fileName);
    QSignalSpy freshRecorded(&fresh, &QInventoryRecorder::recorded);
    fresh.setSite(QStringLiteral("New site"), QString());
    fresh.addModule(mod(QStringLiteral("4:1:1")));
    QVERIFY(fresh.record());
    // A site the file does not know yet is reported as a first scan.
    QCOMPARE(freshRecorded.at(0).at(2).toBool(), true);
}

void tst_SiteInventory::recorderStartsAfreshOnDamagedFile()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.json"));
    QVERIFY(writeFile(fileName, "{ damaged"));
    QInventoryRecorder recorder;
    recorder.setFileName(fileName);
    QSignalSpy recorded(&recorder, &QInventoryRecorder::recorded);
    QSignalSpy failed(&recorder, &QInventoryRecorder::failed);
    recorder.setSite(QStringLiteral("Plant"), QString());
    recorder.addModule(mod(QStringLiteral("5:100:77")));
    // Recording still succeeds with a damaged file: the damage is reported through failed, and the
    // site is treated as seen for the first time.
    QVERIFY(recorder.record());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("damaged")));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.at(0).at(2).toBool(), true);
    // The damaged file is moved aside the same way QInventoryStore::load does.
    QVERIFY(QFile::exists(fileName + QStringLiteral(".damaged-1")));
    QInventoryStore store(fileName);
    // The recorder wrote a fresh, loadable file at the original path.
    QVERIFY(store.load());
    QCOMPARE(store.site(QStringLiteral("Plant")).last.modules.size(), 1);
}

// A file that is there but cannot be read is reported and left alone; the comparison is made
// all the same (with no scan before).
void tst_SiteInventory::recorderKeepsUnreadableFile()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.json"));
    // A directory with a child sits at the file's path, so the path exists but cannot be read as a
    // file.
    QVERIFY(QDir().mkpath(fileName + QStringLiteral("/keep")));
    QInventoryRecorder recorder;
    recorder.setFileName(fileName);
    QSignalSpy recorded(&recorder, &QInventoryRecorder::recorded);
    QSignalSpy failed(&recorder, &QInventoryRecorder::failed);
    recorder.setSite(QStringLiteral("Plant"), QString());
    recorder.addModule(mod(QStringLiteral("5:100:77")));
    // No earlier scan could be read, yet the comparison is made and recorded is emitted.
    QVERIFY(recorder.record());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("cannot be read")));
    QCOMPARE(recorded.size(), 1);
    // Nothing at the path is moved or removed, and no damaged copy is made.
    QVERIFY(QFileInfo(fileName + QStringLiteral("/keep")).isDir());
    QVERIFY(!QFile::exists(fileName + QStringLiteral(".damaged-1")));
}

// The tests need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(tst_SiteInventory)
#include "tst_siteinventory.moc"
