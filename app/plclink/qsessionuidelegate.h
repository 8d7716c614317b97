#ifndef QSESSIONUIDELEGATE_H
#define QSESSIONUIDELEGATE_H

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QTcpSocket;

// What the session engine needs from a screen. The engine keeps every piece of protocol state
// and calls these to show what happens; an implementation in the widget layer draws the device
// window, its pages and the busy notes. Without a delegate the engine runs headless: it has no
// device window, so it scans nothing.
//
// Pages are addressed by node id. Calls come from the GUI thread; the ones marked "spins the
// event loop" may run any queued slot of the engine before they return.
class QSessionUiDelegate
{
public:
    // Object address and type id of one page parameter (found is false for an unknown name).
    struct Parameter
    {
        int index = -1;
        int subindex = -1;
        int type = -1;
        bool found = false;
    };

    // Everything a page is built from.
    struct PageSetup
    {
        int node = 0;
        QString type; // the description's "name" in lower case ("ai", "ao", "di", ...)
        QString productCode; // the description's "productCode" in lower case
        QString devicePath; // store path of the module's identity
        QString descriptionPath; // store path of the module's description
        QVariantMap description;
        QString label; // tab label
        bool option = false; // voltage verification of the mode selector
        int mode = 0; // the module's current mode byte
        QString username;
        QString password;
    };

    virtual ~QSessionUiDelegate();

    // The note shown while the PLC hands its bus over; area: the rectangle to centre it on.
    virtual void showStackWait(const QString &text, const QRect &area) = 0;
    virtual void hideStackWait() = 0;

    // Lets the user open the bridge link: connects *tcp (which the call may replace) to the
    // session's host and port; the user may change the session's credentials on the way.
    // Spins the event loop; true when the link is open and accepted.
    virtual bool openLink(
        QTcpSocket **tcp, QVariantMap *session, const QString &localAddress, const QString &title)
        = 0;

    // The device window of the session.
    virtual void openDeviceWindow(const QString &title, const QPoint &position,
        const QString &username, const QString &password)
        = 0;
    // Closes it later (deferred); the engine does not hear of it closing again.
    virtual void closeDeviceWindow() = 0;
    virtual bool hasDeviceWindow() const = 0;
    virtual bool isDeviceWindowShown() const = 0;
    // Shows the window again when it was hidden.
    virtual void raiseDeviceWindow() = 0;
    // The periodic live update of the current page.
    virtual void startPeriodicUpdates() = 0;
    virtual void stopPeriodicUpdates() = 0;
    // The bridge link dropped: nothing can be read or written until linkRestored().
    virtual void linkLost() = 0;
    // The bridge link is open again, the bus selected: reads and writes may resume.
    virtual void linkRestored() = 0;

    // Builds the page of a module and puts it in place (tabs ordered by node id).
    virtual bool createPage(const PageSetup &setup) = 0;
    // The page of a node is in place and filled: its controls may be used.
    virtual void pageReady(int node) = 0;
    // Removes every page of a node at once (the objects go later).
    virtual void removePages(int node) = 0;
    virtual bool hasPage(int node) const = 0;
    // Nodes of the pages in tab order.
    virtual QList<int> pageNodes() const = 0;
    // Node of the page that sent a signal; 0 when sender is not a page.
    virtual int pageNode(const QObject *sender) const = 0;
    virtual QString pageType(int node) const = 0;
    virtual QString pageDescriptionPath(int node) const = 0;
    // Parameter names of a category (1 calibration, 2 live, 3 service, 0xFFFF all).
    virtual QStringList parameterNames(int node, int category) = 0;
    virtual Parameter parameter(int node, const QString &name) const = 0;
    // A value read from the module.
    virtual void setParameterValue(int node, const QString &name, const QVariant &value) = 0;
    // While filling, values read do not count as the user's edits.
    virtual void setPageFilling(int node, bool filling) = 0;
    // Forgets the page's pending edits and routes its writes to the engine.
    virtual void armPage(int node) = 0;

    // Busy note above the device window's pages, counted: every show needs its hide. hideProgress()
    // returns true once the note is gone (or there is none).
    virtual bool showProgress(const QString &text) = 0;
    virtual bool hideProgress() = 0;

    // A failure the user must see at once ("Error" box on the device window).
    virtual void showError(const QString &text) = 0;

    // The calls below have empty default implementations.

    // Seconds left of the stack hand-over wait (called about once a second while it runs).
    virtual void stackWaitRemaining(int seconds);
    // A read of a page parameter failed: the module did not answer (timedOut), or answered with
    // the SDO abort abortCode. The value shown is no longer the module's.
    virtual void parameterReadFailed(
        int node, const QString &name, bool timedOut, quint32 abortCode);
    // The module of node stopped sending heartbeats (its last one at since, ms since the
    // epoch). Its pages stay until it is removed (removePages()) or it returns.
    virtual void moduleSilent(int node, qint64 since);
    virtual void moduleReturned(int node);
    // Whether the pages of node hold edits not written yet. A silent module whose pages hold
    // some is never removed by its leave timeout: the user writes them when it returns,
    // discards them or closes its page.
    virtual bool hasUnwrittenEdits(int node) const;
    // The leave timeout of node passed, and its pages stay for their unwritten edits.
    virtual void moduleKeptForEdits(int node);
    // A module answered with a product code that no description matches: it gets no page.
    virtual void noDescription(int node, quint32 productCode);
    // Something the user should know that is no failure (shown and kept in the session log).
    virtual void sessionEvent(const QString &text);
};

#endif // QSESSIONUIDELEGATE_H
