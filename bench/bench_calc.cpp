// Formula evaluator and description parser: microseconds per calc() call for
// the formulas the module descriptions use, and per QParamData::parse() of the
// description (loaded through the configuration loader) that expands into the
// most records.
//
// Usage: bench_calc [devices directory]  (default: config/devices of the source tree)

#include "deviceui/qparamdata.h"
#include "qabstractpropertyservice.h"
#include "qpropertyservice.h"
#include "shell/calc.h"
#include "shell/qconfigloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

namespace {

// Message handler that drops every message, so warnings from the loader and the parser do not
// break up the timing table.
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

// Runs f until at least 300 ms have passed; returns microseconds per run.
template<typename F> double microsecondsPer(F f)
{
    // Timing happens in batches of 100 calls, so the clock is read once per batch. The loop always
    // does at least 100 runs, even when one call takes longer than 300 ms. For example, 150,000
    // runs in 300,000,000 ns gives 300,000 us / 150,000 = 2 us per run.
    QElapsedTimer timer;
    timer.start();
    qint64 runs = 0;
    do {
        for (int i = 0; i < 100; ++i)
            f();
        runs += 100;
    } while (timer.elapsed() < 300);
    return double(timer.nsecsElapsed()) / 1000.0 / double(runs);
}

// An explicit first argument wins. Otherwise the function looks for config/devices in each start
// directory and each of its parents. It returns an empty string when no directory has it.
QString findDevicesDir(const QStringList &args)
{
    if (args.size() > 1)
        return args.at(1);
    // The executable's directory is tried before the working directory, so a build inside the
    // source tree finds the descriptions from any working directory.
    for (const QString &start : {QCoreApplication::applicationDirPath(), QDir::currentPath()}) {
        QDir dir(start);
        // The start directory itself is checked before the first cdUp(). The walk ends when cdUp()
        // fails at the root.
        do {
            if (dir.exists(QStringLiteral("config/devices")))
                return dir.filePath(QStringLiteral("config/devices"));
        } while (dir.cdUp());
    }
    return QString();
}

// Label, expression, and the values calc() gets, keyed by the placeholder exactly as it is written
// in the expression.
struct Formula
{
    const char *what;
    QString expression;
    QVariantMap variables;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QStandardPaths now returns test locations, so loading descriptions does not touch the user's
    // own files.
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(silence);

    const QList<Formula> formulas = {
        {"index from list position", QStringLiteral("8448+${INDEX}"),
            {{QStringLiteral("${INDEX}"), 3}}},
        {"subindex from list position", QStringLiteral("${INDEX}*2+1"),
            {{QStringLiteral("${INDEX}"), 7}}},
        {"subindex from grid cell", QStringLiteral("(${ROW}-${1})*2+${COLUMN}+2"),
            {{QStringLiteral("${ROW}"), 5}, {QStringLiteral("${1}"), 1},
                {QStringLiteral("${COLUMN}"), 1}}},
        {"real from raw (ac)", QStringLiteral("${DC}*25/65535"),
            {{QStringLiteral("${DC}"), 32768}}},
        {"raw from real (dc)", QStringLiteral("${AC}*2730.625"), {{QStringLiteral("${AC}"), 12.5}}},
        {"functions", QStringLiteral("sqrt(${DC})+floor(${DC}/3)"),
            {{QStringLiteral("${DC}"), 1000}}},
        {"variable holding a formula", QStringLiteral("g*2"),
            {{QStringLiteral("g"), QStringLiteral("k/4+1")}, {QStringLiteral("k"), 10}}},
    };

    std::printf("calc():\n");
    for (const Formula &f : formulas) {
        // The result is computed once outside the timed loop and printed beside the time, so a
        // formula that evaluates wrongly shows in the table.
        const QVariant check = calc(f.expression, f.variables);
        const double us = microsecondsPer([&] { calc(f.expression, f.variables); });
        std::printf("  %-30s %-32s = %-10s %8.2f us/call\n", f.what, qPrintable(f.expression),
            qPrintable(check.toString()), us);
    }

    const QString devicesDir = findDevicesDir(app.arguments());
    if (devicesDir.isEmpty() || !QDir(devicesDir).exists()) {
        std::printf("QParamData::parse: no devices directory found (pass it as argument)\n");
        return 1;
    }

    QConfigLoader loader;
    // The loader writes into this singleton; each description is read back from it by path.
    QAbstractPropertyService *store = QPropertyService::instance();
    QString largestName;
    QVariantMap largest;
    // Starting at -1 lets even a description with zero records be chosen. The value stays -1 only
    // when no file loaded.
    int largestRecords = -1;
    const QFileInfoList files
        = QDir(devicesDir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        // Each file gets a path of its own, so descriptions do not overwrite each other in the
        // store.
        const QString path = QStringLiteral("/bench/devices/") + file.baseName();
        // Files that fail to load are skipped and not counted.
        if (!loader.loadFile(file, path, QStringLiteral("bench-") + file.baseName()))
            continue;
        const QVariantMap description = store->readProperty(path).toMap();
        // Files come in name order and only a strictly larger count replaces the current one, so
        // among ties the first file by name is kept.
        const int records = QParamData::parse(description).size();
        if (records > largestRecords) {
            largestRecords = records;
            largest = description;
            largestName = file.fileName();
        }
    }
    if (largestRecords < 0) {
        std::printf("QParamData::parse: no description loaded from %s\n", qPrintable(devicesDir));
        return 1;
    }

    const double us = microsecondsPer([&] { QParamData::parse(largest); });
    std::printf("QParamData::parse:\n  %s (%d records) %10.1f us/parse, %6.2f us/record\n",
        qPrintable(largestName), largestRecords, us, us / qMax(1, largestRecords));
    return 0;
}
