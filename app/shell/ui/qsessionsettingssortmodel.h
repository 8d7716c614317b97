#ifndef QSESSIONSETTINGSSORTMODEL_H
#define QSESSIONSETTINGSSORTMODEL_H

#include <QSortFilterProxyModel>

// Orders the site tree (template, folders by name, sites in stored order) and
// shows the template's name translated.
class QSessionSettingsSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit QSessionSettingsSortModel(QObject *parent = nullptr);
    ~QSessionSettingsSortModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

#endif // QSESSIONSETTINGSSORTMODEL_H
