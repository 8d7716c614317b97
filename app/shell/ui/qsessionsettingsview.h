#ifndef QSESSIONSETTINGSVIEW_H
#define QSESSIONSETTINGSVIEW_H

#include <QTreeView>

class QSessionSettingsModel;
class QSessionSettingsSortModel;

// The tree of saved sites in the login window; every folder is shown expanded.
class QSessionSettingsView : public QTreeView
{
    Q_OBJECT
public:
    explicit QSessionSettingsView(QWidget *parent = nullptr);
    ~QSessionSettingsView() override;

    QSessionSettingsModel *sessionModel() const;
    QSessionSettingsSortModel *sortModel() const;

    // Full store path of a view index ("/sessions/folder/site"); empty for an invalid one.
    QString pathOf(const QModelIndex &index) const;
    QString currentPath() const;
    // The path below "/sessions/" ("folder/site").
    static QString relativePath(const QString &path);
    bool isFolder(const QModelIndex &index) const;

    // Makes the item of a store path current and handles it as a click.
    void selectPath(const QString &path);

    // Save As proposals: the site name from the login fields, and the folder that
    // directly holds the item (empty at the top level).
    static QString proposedSiteName(const QString &host, const QString &username);
    QString proposedFolder(const QModelIndex &index) const;
    // The folders offered by the Save As dialog: the top-level folders.
    QStringList topLevelFolders() const;
    // New Folder proposal: below the item when it is a folder, else beside it.
    QString proposedNewFolder(const QModelIndex &index) const;

Q_SIGNALS:
    // Asked before a left press changes the selection: 1 keeps the current item,
    // 2 means pending edits were settled, anything else lets the press through.
    int hasSessionChanged();
    void sessionChanged(const QString &path);

public Q_SLOTS:
    void click(const QModelIndex &index);
    void expandIndex(const QModelIndex &parent, int first, int last);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QSessionSettingsSortModel *m_sortModel = nullptr;
    QSessionSettingsModel *m_sessionModel = nullptr;
};

#endif // QSESSIONSETTINGSVIEW_H
