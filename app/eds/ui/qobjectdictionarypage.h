#ifndef QOBJECTDICTIONARYPAGE_H
#define QOBJECTDICTIONARYPAGE_H

#include "eds/qedsfile.h"
#include "plclink/qconnectionobject.h"

#include <QBasicTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The generic page of a module's object dictionary, built from its device description (EDS or
// DCF): every object by index with name, type, access and limits; the values read from the
// module (one SDO transfer each), writable ones edited within their type and limits and written
// through the engine with the pending mark, the write result, a read-back and the module's abort
// text; chosen objects refreshed every second while the page is shown; search by index or name;
// DCF export of what the module holds and DCF import with identity check, preview and
// validate-then-apply.
class QObjectDictionaryPage : public QWidget
{
    Q_OBJECT
public:
    enum Column {
        IndexColumn,
        NameColumn,
        TypeColumn,
        AccessColumn,
        LimitsColumn,
        ValueColumn,
        LiveColumn,
        StateColumn,
        ColumnCount
    };

    QObjectDictionaryPage(
        QConnectionObject *engine, int node, const QEdsFile &eds, QWidget *parent = nullptr);
    ~QObjectDictionaryPage() override;

    int node() const;
    // Whether the session's user may write (as Write on the device pages): otherwise nothing
    // is editable, and neither Write nor DCF import is offered. Off until set.
    void setWriteAllowed(bool allowed);
    bool isWriteAllowed() const;
    const QEdsFile &description() const;
    QTreeWidget *tree() const;
    // The tree item of index:subindex (null when the description has no such entry).
    QTreeWidgetItem *item(int index, int subindex) const;

    // Reads every readable object once; readsFinished() when all have ended.
    void readAll();
    // Reads one object.
    void read(int index, int subindex);
    // Reads are under way.
    bool isReading() const;
    // The value last read (invalid when none), as the description's type gives it.
    QVariant value(int index, int subindex) const;

    // An edit of a writable object's value: parsed in its type and checked against its limits;
    // a fitting value becomes pending (false with *error otherwise).
    bool setPendingValue(int index, int subindex, const QString &text, QString *error = nullptr);
    int pendingCount() const;
    // Forgets the pending values; the values read are shown again.
    void discardPending();
    // Writes the pending values after the change preview (one write each, read back after).
    void writePending();
    // Objects refreshed every second while the page is visible.
    void setLive(int index, int subindex, bool live);

    // Shows the objects whose index ("2201", "0x2201", "2201:2") or name contains text.
    void setFilter(const QString &text);

    // Reads every readable object and writes them as a DCF; done(error text, empty on success).
    void exportDcf(const QString &fileName, std::function<void(const QString &)> done = {});
    // Imports a DCF: the file's identity must be this module's, every value must fit the
    // dictionary (else nothing is written); after a fresh read the values that differ are
    // previewed and written. done(error text, empty when written or nothing differed).
    void importDcf(const QString &fileName, std::function<void(const QString &)> done = {});

Q_SIGNALS:
    void readsFinished();
    // A write of index:subindex ended (after its read-back when it was taken).
    void writeEnded(int index, int subindex, bool taken);

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void objectRead(int node, int index, int subindex, const QByteArray &data, quint32 abortCode,
        const QString &error);
    void writeFinished(int node, int index, int subindex, QConnectionObject::WriteOutcome outcome,
        quint32 abortCode, const QString &reason);
    void itemChanged(QTreeWidgetItem *item, int column);
    void setState(QTreeWidgetItem *item, const QString &text, const QColor &color,
        const QString &toolTip = QString());
    void showValue(QTreeWidgetItem *item, const QVariant &value);
    void updateButtons();
    // Notes on the page when the module's vendor or revision is not the description's.
    void checkIdentity();
    void chooseExport();
    void chooseImport();
    void chooseAttach();
    static quint32 key(int index, int subindex)
    {
        return (quint32(index) << 8) | quint32(subindex);
    }

    QPointer<QConnectionObject> m_engine;
    const int m_node;
    QEdsFile m_eds;
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_readButton = nullptr;
    QPushButton *m_writeButton = nullptr;
    QPushButton *m_importButton = nullptr;
    bool m_writeAllowed = false;
    QHash<quint32, QTreeWidgetItem *> m_items;
    QHash<quint32, QVariant> m_values;
    QHash<quint32, QVariant> m_pending;
    QSet<quint32> m_live;
    // Reads under way by object (a live read is not asked again while one is open).
    QHash<quint32, int> m_reading;
    // Writes under way, and the value sent.
    QHash<quint32, QByteArray> m_writing;
    QBasicTimer m_liveTimer;
    bool m_updatingItems = false;
    bool m_shownOnce = false;
    bool m_identityNoted = false;
};

#endif // QOBJECTDICTIONARYPAGE_H
