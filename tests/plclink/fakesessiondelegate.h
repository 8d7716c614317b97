/*
 * A screen for the session engine that draws nothing and only records what it is told. Most
 * overrides append a short text to calls, so tests can look for strings such as "createPage 3".
 * Page state lives in the pages map, keyed by node, and filled from each module description's
 * parameter list. The lookup methods answer only from that map. openLink, by contrast, really
 * connects the socket the engine passes in, using the session's host and port. Tests drive the
 * engine and then inspect calls, pages, errors and progress.
 */
#ifndef FAKESESSIONDELEGATE_H
#define FAKESESSIONDELEGATE_H

#include "deviceui/qparamdata.h"
#include "plclink/qsessionuidelegate.h"

#include <QHostAddress>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

// A screen for the session engine that draws nothing: it opens the bridge link directly,
// keeps pages as parameter records from the module description, and records every call.
class FakeSessionDelegate : public QSessionUiDelegate
{
public:
    // Per-node state: the parsed parameters, the last value set per parameter name, and flags set
    // by the engine's fill, arm and ready calls.
    struct Page
    {
        PageSetup setup;
        QList<ParamType> params;
        QVariantMap values;
        bool filling = false;
        bool armed = false;
        int armCount = 0;
        bool ready = false;
    };

    // When false, openLink records the call but leaves the socket unconnected and reports failure.
    bool acceptLink = true;
    bool window = false;
    bool shown = false;
    // Nesting depth of showProgress calls; hideProgress brings it down and never below zero.
    int progress = 0;
    QStringList calls;
    QStringList errors;
    QMap<int, Page> pages;

    void showStackWait(const QString &text, const QRect &) override
    {
        calls << QStringLiteral("showStackWait ") + text;
    }
    void hideStackWait() override { calls << QStringLiteral("hideStackWait"); }
    bool openLink(
        QTcpSocket **tcp, QVariantMap *session, const QString &, const QString &title) override
    {
        calls << QStringLiteral("openLink ") + title;
        if (!acceptLink)
            return false;
        (*tcp)->connectToHost(QHostAddress(session->value(QStringLiteral("host")).toString()),
            quint16(session->value(QStringLiteral("port")).toUInt()));
        return (*tcp)->waitForConnected(10000);
    }
    void openDeviceWindow(
        const QString &title, const QPoint &, const QString &, const QString &) override
    {
        calls << QStringLiteral("openDeviceWindow ") + title;
        window = shown = true;
    }
    void closeDeviceWindow() override
    {
        calls << QStringLiteral("closeDeviceWindow");
        window = shown = false;
    }
    bool hasDeviceWindow() const override { return window; }
    bool isDeviceWindowShown() const override { return shown; }
    // A raise makes the window shown only if one is open.
    void raiseDeviceWindow() override { shown = window; }
    void startPeriodicUpdates() override { calls << QStringLiteral("startPeriodicUpdates"); }
    void stopPeriodicUpdates() override { calls << QStringLiteral("stopPeriodicUpdates"); }
    void linkLost() override { calls << QStringLiteral("linkLost"); }
    void linkRestored() override { calls << QStringLiteral("linkRestored"); }

    bool createPage(const PageSetup &setup) override
    {
        Page page;
        page.setup = setup;
        page.params = QParamData::parse(setup.description, QString());
        // insert replaces any page already at this node, so a re-created page starts with no
        // values and cleared flags.
        pages.insert(setup.node, page);
        calls << QStringLiteral("createPage %1").arg(setup.node);
        return true;
    }
    void pageReady(int node) override
    {
        if (pages.contains(node))
            pages[node].ready = true;
    }
    void removePages(int node) override
    {
        // Only a page that existed is logged, so a test can wait for "removePages 7" as proof of
        // an actual removal.
        if (pages.remove(node))
            calls << QStringLiteral("removePages %1").arg(node);
    }
    void stackWaitRemaining(int seconds) override
    {
        calls << QStringLiteral("stackWaitRemaining %1").arg(seconds);
    }
    void parameterReadFailed(int node, const QString &name, bool timedOut, quint32 code) override
    {
        // A timeout shows as "timeout", otherwise the code is in hex: node 3, name gain, code 0x2a
        // gives "parameterReadFailed 3 gain 2a".
        calls << QStringLiteral("parameterReadFailed %1 %2 %3")
                     .arg(node)
                     .arg(name, timedOut ? QStringLiteral("timeout") : QString::number(code, 16));
    }
    void moduleSilent(int node, qint64) override
    {
        calls << QStringLiteral("moduleSilent %1").arg(node);
    }
    void moduleReturned(int node) override
    {
        calls << QStringLiteral("moduleReturned %1").arg(node);
    }
    void noDescription(int node, quint32 productCode) override
    {
        calls << QStringLiteral("noDescription %1 %2").arg(node).arg(productCode, 0, 16);
    }
    bool hasPage(int node) const override { return pages.contains(node); }
    QList<int> pageNodes() const override { return pages.keys(); }
    int pageNode(const QObject *) const override { return 0; }
    // value() on an unknown node returns a default Page, so type and path come back empty.
    QString pageType(int node) const override { return pages.value(node).setup.type; }
    QString pageDescriptionPath(int node) const override
    {
        return pages.value(node).setup.descriptionPath;
    }
    QStringList parameterNames(int node, int category) override
    {
        QStringList names;
        for (const ParamType &p : pages.value(node).params) {
            // A category of 0xFFFF selects every parameter; otherwise it must equal the
            // parameter's dataType.
            if (category == 0xFFFF || p.dataType == category)
                names << shortName(p);
        }
        return names;
    }
    Parameter parameter(int node, const QString &name) const override
    {
        // found stays false when no parameter has that short name.
        Parameter a;
        for (const ParamType &p : pages.value(node).params) {
            if (shortName(p) == name) {
                a.index = p.index;
                a.subindex = p.subindex;
                a.type = p.type;
                a.found = true;
                break;
            }
        }
        return a;
    }
    void setParameterValue(int node, const QString &name, const QVariant &value) override
    {
        if (pages.contains(node))
            pages[node].values.insert(name, value);
    }
    void setPageFilling(int node, bool filling) override
    {
        if (pages.contains(node))
            pages[node].filling = filling;
    }
    void armPage(int node) override
    {
        if (pages.contains(node)) {
            pages[node].armed = true;
            ++pages[node].armCount;
        }
    }
    bool showProgress(const QString &) override
    {
        ++progress;
        return true;
    }
    bool hideProgress() override
    {
        // Two shows followed by one hide leave 1, so that hide returns false; only the hide that
        // reaches zero returns true.
        if (progress > 0)
            --progress;
        return progress == 0;
    }
    void showError(const QString &text) override { errors << text; }

    // First parameter of a category at an object index (any index when -1).
    QString nameAt(int node, int category, int index) const
    {
        for (const ParamType &p : pages.value(node).params) {
            if (p.dataType == category && (index < 0 || p.index == index))
                return shortName(p);
        }
        return QString();
    }

    static QString shortName(const ParamType &p)
    {
        // Takes the trailing run of word characters: "ai/gain" gives "gain". A name ending in a
        // non-word character does not match and gives an empty string.
        static const QRegularExpression word(QStringLiteral("[\\/]*(\\w+)$"));
        return word.match(p.name).captured(1);
    }
};

#endif // FAKESESSIONDELEGATE_H
