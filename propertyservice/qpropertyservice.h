#ifndef QPROPERTYSERVICE_H
#define QPROPERTYSERVICE_H

#include "qabstractpropertyservice.h"

class QPropertyServicePrivate;

// The working in-memory property store.
class QTKVO_EXPORT QPropertyService : public QAbstractPropertyService
{
    Q_OBJECT
public:
    explicit QPropertyService(QObject *parent = nullptr);
    ~QPropertyService() override;

    static QAbstractPropertyService *instance();

    QVariantMap infoProperty(const QString &path) override;

public Q_SLOTS:
    void changeValue(const QString &property, const QVariant &value) override;

private:
    Q_DECLARE_PRIVATE(QPropertyService)
    Q_DISABLE_COPY(QPropertyService)
};

#endif // QPROPERTYSERVICE_H
