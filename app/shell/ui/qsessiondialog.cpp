#include "shell/ui/qsessiondialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Placeholder entry for the top level; a folder whose name equals this text also reads back as
// empty.
const QString NoFolder = QStringLiteral("<none>");

} // namespace

QSessionDialog::QSessionDialog(QWidget *parent)
    : QDialog(parent)
{
    resize(393, 154);
    setWindowTitle(tr("Save session a site"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Site name:"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    layout->addWidget(m_name);

    layout->addWidget(new QLabel(tr("Folder:"), this));
    m_folder = new QComboBox(this);
    m_folder->setObjectName(QStringLiteral("folder"));
    // Editable so that a folder not in the list can be typed; folder() returns the typed text.
    m_folder->setEditable(true);
    m_folder->setDuplicatesEnabled(true);
    m_folder->addItem(NoFolder);
    layout->addWidget(m_folder);

    m_savePassword = new QCheckBox(tr("Save password(not recommended)"), this);
    m_savePassword->setObjectName(QStringLiteral("savePassword"));
    layout->addWidget(m_savePassword);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setCenterButtons(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QSessionDialog::~QSessionDialog() = default;

QString QSessionDialog::name() const
{
    return m_name->text();
}

void QSessionDialog::setName(const QString &name)
{
    m_name->setText(name);
}

QString QSessionDialog::folder() const
{
    const QString text = m_folder->currentText();
    return text == NoFolder ? QString() : text;
}

void QSessionDialog::setFolder(const QString &folder)
{
    const QString text = folder.isEmpty() ? NoFolder : folder;
    // Adds the folder only when no entry matches it exactly and case-sensitively, so setting "Lab"
    // twice leaves one "Lab" entry.
    if (m_folder->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_folder->addItem(text, text);
    m_folder->setCurrentText(text);
}

void QSessionDialog::addFolder(const QString &folder)
{
    m_folder->addItem(folder, folder);
}

bool QSessionDialog::savePassword() const
{
    // A box that was checked earlier but then disabled by setPassword(false) reads as false, so
    // nothing is kept when there is no password.
    return m_savePassword->isChecked() && m_savePassword->isEnabled();
}

void QSessionDialog::setSavePassword(bool save)
{
    m_savePassword->setChecked(save);
}

bool QSessionDialog::hasPassword() const
{
    return m_savePassword->isEnabled();
}

void QSessionDialog::setPassword(bool hasPassword)
{
    m_savePassword->setEnabled(hasPassword);
}
