#include "qconfigloader.h"
#include "qpropertyservice.h"
#include "startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLibraryInfo>
#include <QTreeWidget>

namespace {

// Read-only view of the loaded configuration; saves sessions and settings when hidden.
class ConfigurationWindow : public QTreeWidget
{
public:
    ConfigurationWindow()
    {
        setWindowTitle(QStringLiteral("Ortelia-500"));
        resize(585, 450);
        setColumnCount(2);
        setHeaderLabels({tr("Name"), tr("Value")});
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        addChildren(invisibleRootItem(), QPropertyService::instance()->readProperty(QStringLiteral("/")));
        header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    }

protected:
    void hideEvent(QHideEvent *event) override
    {
        m_loader.saveAll();
        QTreeWidget::hideEvent(event);
    }

private:
    static void addChildren(QTreeWidgetItem *parent, const QVariant &value)
    {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto *item = new QTreeWidgetItem(parent, QStringList(it.key()));
            if (it.value().userType() == QMetaType::QVariantMap)
                addChildren(item, it.value());
            else if (it.key().contains(QLatin1String("password"), Qt::CaseInsensitive))
                item->setText(1, QStringLiteral("********"));
            else if (it.value().userType() == QMetaType::QStringList
                     || it.value().userType() == QMetaType::QVariantList)
                item->setText(1, it.value().toStringList().join(QStringLiteral(", ")));
            else
                item->setText(1, it.value().toString());
        }
    }

    QConfigLoader m_loader;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    closeWindowsOnTermination();

    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList libraryPaths = QCoreApplication::libraryPaths();
    libraryPaths << programDir + QStringLiteral("/platforms");
    QCoreApplication::setLibraryPaths(libraryPaths);

    installTranslators({programDir + QStringLiteral("/translations"),
                        QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
                       {QStringLiteral("qt"), QFileInfo(QCoreApplication::applicationFilePath()).baseName()},
                       QLocale(QLocale::Russian, QLocale::Russia), &app);

    QStringList themePaths = QIcon::themeSearchPaths();
    if (!themePaths.contains(QLatin1String(":/icons")))
        QIcon::setThemeSearchPaths(themePaths << QStringLiteral(":/icons"));
    QIcon::setThemeName(QStringLiteral("Ortelia"));

    QPropertyService::instance();
    ConfigurationWindow window;
    window.show();
    return app.exec();
}
