#ifndef QORTELIA_H
#define QORTELIA_H

#include "shell/ui/qmenupushbutton.h"
#include "tavrixconf.h"

#include <QDialog>
#include <QHostAddress>
#include <QList>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>

class QConfigLoader;
class QMenu;
class QShortcut;
class QOrteliaPrivate;
class QPasswordStore;

// The login window: the tree of saved sites, the fields of the selected site, the
// window settings, and the start of a session on the chosen PLC.
class QOrtelia : public QDialog
{
    Q_OBJECT
public:
    // One local network interface, as far as the interface box cares.
    struct Interface
    {
        bool running = false;
        QString hardwareAddress;
        QList<QHostAddress> addresses;
    };

    explicit QOrtelia(QWidget *parent = nullptr);
    ~QOrtelia() override;

    TavrixConf *configLink();
    QConfigLoader *configLoader() const;
    QPoint connPos() const;
    bool isSessionRunning() const;
    // The local IPv4 addresses of the running interfaces with a hardware address.
    QStringList localAddresses() const;

    // The IPv4 addresses of running interfaces that have a hardware address, without 127.0.0.1.
    static QStringList interfaceAddresses(const QList<Interface> &interfaces);
    static QList<Interface> systemInterfaces();
    // What the interface box offers for a host: the local addresses, and 127.0.0.1
    // first when the host is on the loopback network.
    static QStringList offeredAddresses(const QStringList &local, const QString &host);
    static bool isLoopbackHost(const QString &host);

    // Where saved passwords go (owned). By default the desktop's secret service, or what the
    // factory set with setPasswordStoreFactory() makes.
    void setPasswordStore(QPasswordStore *store);
    QPasswordStore *passwordStore() const;
    static void setPasswordStoreFactory(std::function<QPasswordStore *()> factory);

    // Shows the site at path in the fields, editable or read-only.
    void setEditMode(const QString &path, bool editing);
    // Selects the saved site name ("Lab/Simulator") and starts its login from the event loop,
    // the PLC confirmation still asked. False when there is no such site.
    bool loginToSite(const QString &name);

public Q_SLOTS:
    void on_actionSave_triggered();
    void on_actionSaveAs_triggered();
    void on_actionSaveDefaults_triggered();
    void on_actionNewFolder_triggered();
    void on_actionLogin_triggered();
    void on_actionEdit_triggered();
    void on_actionRename_triggered();
    void on_actionDelete_triggered();
    void on_actionCloneToNewSite_triggered();
    int on_treeView_hasSessionChanged();
    void on_treeView_sessionChanged(const QString &path);
    void on_pbEdit_clicked();
    void on_pbCancel_clicked();
    void on_pbLogin_clicked();
    void on_pbAbout_clicked();
    void propertysEdit(const QString &text);
    void save_aboutToShow();
    void save_aboutToHide();
    void manager_aboutToShow();
    void manager_aboutToHide();
    void on_actionConfigTree_triggered();
    void on_can_activated(int index);
    void setConnPos(QPoint pos);

    // Closing the login window ends the program: every open session ends first, its device
    // window asking about changes not written; a cancel there keeps everything open.
    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    std::unique_ptr<QOrteliaPrivate> const d_ptr;

private Q_SLOTS:
    void slotShortcutCtrlH();
    void slotUdpConnected();

private:
    void selectLastSite();

    int m_conx = 0;
    int m_cony = 0;
    TavrixConf m_link;
    QShortcut *m_shortcut = nullptr;

    Q_DECLARE_PRIVATE(QOrtelia)
    Q_DISABLE_COPY(QOrtelia)
};

#endif // QORTELIA_H
