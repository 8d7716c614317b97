#ifndef QORTELIA_P_H
#define QORTELIA_P_H

#include "shell/ui/qortelia.h"

#include <QStringList>
#include <QVariantMap>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPasswordStore;
class QSessionSettingsView;
class QSpinBox;

class QOrteliaPrivate
{
    Q_DECLARE_PUBLIC(QOrtelia)
public:
    explicit QOrteliaPrivate(QOrtelia *q);
    virtual ~QOrteliaPrivate();

    void setupForm();
    QAction *createAction(
        const char *name, const QString &text, const QString &shortcut = QString());
    void applySettings();
    void updateInterfaceBox();
    void updateLoginButton(bool focus = false);
    bool isTemplate(const QString &path) const;
    // The fields of the template site as made at every start.
    static QVariantMap templateRecord();
    void attachMenu(QPushButton *button, QMenu *menu);
    void releaseMenu(QPushButton *button, QMenu *menu);

    // Site operations on the item selected in the tree.
    QString storeRecord(const QString &name, bool savePassword);
    QString saveSite();
    QString saveSiteAs();
    void newFolder();
    void deleteSite();
    void saveDefaults();
    // Puts a site's password into the password store; tells the user (once) when it cannot.
    bool storePassword(const QString &path, const QString &password);
    // Moves the passwords still held by sites in the store (read from an older sessions file)
    // into the password store; they leave the store either way.
    void movePasswords();
    // The sites at or below path (full store paths).
    static QStringList sitesBelow(const QString &path);
    // The saved passwords of the sites of a renamed node follow it to its new path.
    void movePasswordEntries(const QString &oldPath, const QString &newPath);
    // The stored password of a site, from the store or the password store.
    QString savedPassword(const QString &path);

    QOrtelia *q_ptr;

    // Form
    QSessionSettingsView *treeView = nullptr;
    QGroupBox *groupBox = nullptr;
    QLineEdit *host = nullptr;
    QSpinBox *port = nullptr;
    QLineEdit *username = nullptr;
    QLineEdit *password = nullptr;
    QLineEdit *senders = nullptr;
    // The site's kind: a PLC (reached through its bridge) or a CAN adapter on this computer.
    QComboBox *siteKind = nullptr;
    QComboBox *plugin = nullptr;
    QComboBox *canInterface = nullptr;
    QComboBox *bitrate = nullptr;
    QCheckBox *listenOnly = nullptr;
    // Fields (and their labels) of one kind only.
    QList<QWidget *> plcOnly;
    QList<QWidget *> adapterOnly;
    bool isAdapterKind() const;
    // Shows the fields of the chosen kind.
    void showSiteKind();
    // Offers the interfaces the chosen plugin finds, keeping what is typed.
    void fillInterfaces();
    // Login to an adapter site: no PLC to stop, no configuration link.
    void startAdapterSession();
    QPushButton *pbEdit = nullptr;
    QMenuPushButton *pbSave = nullptr;
    QPushButton *pbCancel = nullptr;
    QComboBox *ethItf = nullptr;
    QPushButton *pbAbout = nullptr;
    QMenuPushButton *pbManager = nullptr;
    QComboBox *can = nullptr;
    QPushButton *pbLogin = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QMenu *saveMenu = nullptr;
    QMenu *managerMenu = nullptr;

    QAction *actionSave = nullptr;
    QAction *actionSaveAs = nullptr;
    QAction *actionSaveDefaults = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionEdit = nullptr;
    QAction *actionRename = nullptr;
    QAction *actionNewFolder = nullptr;
    QAction *actionInventory = nullptr;
    QAction *actionCloneToNewSite = nullptr;
    QAction *actionReset = nullptr;
    QAction *actionLogin = nullptr;
    QAction *actionConfigTree = nullptr;
    QAction *actionAbout = nullptr;

    std::unique_ptr<QConfigLoader> loader;
    std::unique_ptr<QPasswordStore> passwords;
    bool passwordNoticeShown = false;
    bool linkReady = false;
    bool sessionRunning = false;
    // A login sequence is under way (its waits run the event loop).
    bool loginRunning = false;
    // The host name lookup of the running login, -1 when none.
    int lookupId = -1;
    // The address the host name of the running login resolved to.
    QString resolvedHost;
    QStringList localAddresses;
    // The site whose fields are shown (the last one given to setEditMode). A click on a
    // folder or a move by keyboard changes the current item but not the fields.
    QString shownPath;
};

#endif // QORTELIA_P_H
