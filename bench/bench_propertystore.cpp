// Property store against a plain nested QVariantMap: 5-segment writes and
// reads, a one-segment wildcard search and a full read of a store holding
// ~25,000 leaves (127 modules below /devices/<ip>/<n>/ plus configuration).

#include "qpropertyservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>

namespace {

// 127 modules x 12 groups x 15 parameters = 22,860 module leaves. The 635 identification leaves,
// 1,560 configuration leaves and 40 session leaves bring the total to 25,095.
const QString plc = QStringLiteral("192.168.10.27");
const int modules = 127;
const int groups = 12;
const int paramsPerGroup = 15;
const int deviceTypes = 12;
const int paramsPerType = 130;

const char *const identification[] = {"Manufacturer_DevName", "Manufacturer_SoftVer",
    "Manufacturer_CRC32", "Manufacturer_SerialNum", "productCode"};

// The 5-segment leaf paths of the module values.
QStringList modulePaths()
{
    QStringList paths;
    for (int n = 1; n <= modules; ++n) {
        for (int g = 0; g < groups; ++g) {
            for (int p = 0; p < paramsPerGroup; ++p)
                paths << QStringLiteral("/devices/%1/%2/Channel_%3/Param_%4")
                             .arg(plc)
                             .arg(n)
                             .arg(g)
                             .arg(p);
        }
    }
    return paths;
}

QList<QPair<QString, QVariant>> otherLeaves()
{
    QList<QPair<QString, QVariant>> leaves;
    for (int n = 1; n <= modules; ++n) {
        for (const char *key : identification)
            leaves << qMakePair(
                QStringLiteral("/devices/%1/%2/%3").arg(plc).arg(n).arg(QLatin1String(key)),
                QVariant(QStringLiteral("AIO-%1").arg(n)));
    }
    for (int t = 0; t < deviceTypes; ++t) {
        for (int p = 0; p < paramsPerType; ++p)
            leaves << qMakePair(QStringLiteral("/config/devices/Type%1/param%2/name").arg(t).arg(p),
                QVariant(QStringLiteral("Parameter %1").arg(p)));
    }
    for (int s = 0; s < 20; ++s) {
        leaves << qMakePair(QStringLiteral("/sessions/site%1/host").arg(s),
            QVariant(QStringLiteral("10.0.0.%1").arg(s)));
        leaves << qMakePair(QStringLiteral("/sessions/site%1/port").arg(s), QVariant(20000 + s));
    }
    return leaves;
}

// The baseline: a nested map walked and changed in place with ready keys.
void plainWrite(QVariantMap &root, const QStringList &keys, const QVariant &value)
{
    // The walk uses operator[], which creates missing keys. A child that is not a map is replaced
    // by an empty map. data() gives a writable pointer into the child, so the next level changes
    // in place. keys must not be empty, since keys.last() is taken.
    QVariantMap *map = &root;
    for (int i = 0; i < keys.size() - 1; ++i) {
        QVariant &child = (*map)[keys.at(i)];
        if (child.userType() != QMetaType::QVariantMap)
            child = QVariantMap();
        map = static_cast<QVariantMap *>(child.data());
    }
    map->insert(keys.last(), value);
}

// Returns an invalid QVariant as soon as a segment is missing or is not a map. constFind() and
// constData() only read the tree.
QVariant plainRead(const QVariantMap &root, const QStringList &keys)
{
    const QVariantMap *map = &root;
    for (int i = 0; i < keys.size() - 1; ++i) {
        auto it = map->constFind(keys.at(i));
        if (it == map->cend() || it->userType() != QMetaType::QVariantMap)
            return QVariant();
        map = static_cast<const QVariantMap *>(it->constData());
    }
    return map->value(keys.last());
}

// Best of five rounds: the machine may be busy with other work.
template<typename F> double nsPerOp(int count, F &&body)
{
    // The body gets round * count + i, so each of the five rounds starts at a different place in
    // the scattered order. The best round is kept.
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            body(round * count + i);
        best = qMin(best, double(timer.nsecsElapsed()) / count);
    }
    return best;
}

// Like nsPerOp, but each round times one whole call, in milliseconds.
template<typename F> double bestMs(int rounds, F &&body)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        body();
        best = qMin(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    // The keys are split once here, so the plain-map baseline does not pay for splitting. The
    // store gets whole path strings.
    const QStringList paths = modulePaths();
    QList<QStringList> keys;
    for (const QString &path : paths)
        keys << path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto others = otherLeaves();

    QPropertyService store;
    QVariantMap plain;
    // Both structures get the same leaves and values, so their timings compare like for like.
    for (int i = 0; i < paths.size(); ++i) {
        store.writeProperty(paths.at(i), i);
        plainWrite(plain, keys.at(i), i);
    }
    for (const auto &leaf : others) {
        store.writeProperty(leaf.first, leaf.second);
        plainWrite(plain, leaf.first.split(QLatin1Char('/'), Qt::SkipEmptyParts), leaf.second);
    }
    const int leaves = store.findPropertys(QString()).size();
    out << "leaves: " << leaves << "\n";

    // Visit the module paths in a scattered order, as a page refresh would.
    const int ops = 100000;
    const int count = paths.size();
    // 7919 is prime and shares no factor with 22,860 (2^2 x 3^2 x 5 x 127), so each run of 22,860
    // consecutive i visits every path once. For example, i = 3 gives 23,757 mod 22,860 = 897. The
    // product reaches about 500,000 x 7919 ≈ 4e9, which is why the arithmetic is done in quint64.
    auto pick = [count](int i) { return int((quint64(i) * 7919u) % quint64(count)); };

    // A volatile accumulator keeps the reads from being optimized away. The exit status at the end
    // depends on it, so it is used.
    volatile int sink = 0;
    const double plainWriteNs
        = nsPerOp(ops, [&](int i) { plainWrite(plain, keys.at(pick(i)), i); });
    const double storeWriteNs
        = nsPerOp(ops, [&](int i) { store.writeProperty(paths.at(pick(i)), i); });
    const double plainReadNs
        = nsPerOp(ops, [&](int i) { sink += plainRead(plain, keys.at(pick(i))).toInt(); });
    const double storeReadNs
        = nsPerOp(ops, [&](int i) { sink += store.readProperty(paths.at(pick(i))).toInt(); });

    // A write while someone holds a copy of the tree copies the nodes along its path.
    const int sharedOps = 5000;
    QVariant held;
    // Each iteration replaces held with a fresh copy of the whole tree before writing. Only 5,000
    // operations are run, since each one is slower.
    const double sharedWriteNs = nsPerOp(sharedOps, [&](int i) {
        held = store.readProperty(QStringLiteral("/"));
        store.writeProperty(paths.at(pick(i)), i);
    });

    // One wildcard at the address level, under a single PLC address, so this pattern has one leaf
    // to find.
    const QString pattern = QStringLiteral("/devices/*/5/Manufacturer_DevName");
    QStringList found;
    const double searchMs = bestMs(20, [&]() { found = store.findPropertys(pattern); });
    const double fullReadMs = bestMs(20, [&]() { held = store.readProperty(QStringLiteral("/")); });
    // The baseline wraps the whole plain map in a QVariant.
    const double plainFullReadMs = bestMs(20, [&]() { held = QVariant(plain); });
    // Three wildcards expect 127 modules x 12 groups = 1,524 matches. Only 5 rounds are run, as
    // this search covers far more of the tree.
    const double searchAllMs = bestMs(
        5, [&]() { found = store.findPropertys(QStringLiteral("/devices/*/*/*/Param_3")); });

    out.setRealNumberPrecision(3);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out << "write 5 segments:  store " << storeWriteNs / 1000 << " us/op, plain map "
        << plainWriteNs / 1000 << " us/op, ratio " << storeWriteNs / plainWriteNs
        << " (target <= 5)\n";
    out << "read 5 segments:   store " << storeReadNs / 1000 << " us/op, plain map "
        << plainReadNs / 1000 << " us/op, ratio " << storeReadNs / plainReadNs
        << " (target <= 3)\n";
    out << "write while a copy of the tree is held: " << sharedWriteNs / 1000 << " us/op\n";
    // The search runs again here for its count, because found now holds the result of the later
    // three-wildcard search.
    out << "findPropertys(\"" << pattern << "\"): " << searchMs << " ms, "
        << store.findPropertys(pattern).size() << " found (target <= 10 ms)\n";
    out << "findPropertys(\"/devices/*/*/*/Param_3\"): " << searchAllMs << " ms, " << found.size()
        << " found\n";
    out << "readProperty(\"/\"): store " << fullReadMs << " ms (" << fullReadMs * 1e6
        << " ns), plain map copy " << plainFullReadMs * 1e6 << " ns\n";
    out.flush();
    // 42 is only a value to compare against, so that sink is used. The program exits 0 unless the
    // sum happens to equal it.
    return sink == 42 ? 1 : 0;
}
