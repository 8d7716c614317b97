#ifndef QSESSIONDIALOG_H
#define QSESSIONDIALOG_H

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

// Asks for the name and folder under which a site is saved, and whether its password is kept.
class QSessionDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString folder READ folder WRITE setFolder)
    Q_PROPERTY(bool savePassword READ savePassword WRITE setSavePassword)
    Q_PROPERTY(bool hasPassword READ hasPassword WRITE setPassword)
public:
    explicit QSessionDialog(QWidget *parent = nullptr);
    ~QSessionDialog() override;

    QString name() const;
    void setName(const QString &name);
    // The chosen folder; empty for "<none>".
    QString folder() const;
    void setFolder(const QString &folder);
    // Offers a folder in the list without choosing it.
    void addFolder(const QString &folder);
    bool savePassword() const;
    void setSavePassword(bool save);
    bool hasPassword() const;
    // Offers "Save password" only when there is a password to save.
    void setPassword(bool hasPassword);

private:
    QLineEdit *m_name = nullptr;
    QComboBox *m_folder = nullptr;
    QCheckBox *m_savePassword = nullptr;
};

#endif // QSESSIONDIALOG_H
