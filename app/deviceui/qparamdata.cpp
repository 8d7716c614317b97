#include "qparamdata.h"

QParamData::QParamData(QObject *parent)
    : QObject(parent)
{
}

QParamData::~QParamData() = default;

void QParamData::setType(const QVariant &type) { m_type = typeId(type.toString()); }
void QParamData::setShowType(const QVariant &type) { m_showType = typeId(type.toString()); }
void QParamData::setToType(const QVariant &type) { m_toType = typeId(type.toString()); }

int QParamData::typeId(const QString &) { return 0; }

bool QParamData::setKey(const QString &, const QVariant &) { return false; }

QList<ParamType> QParamData::parse(const QVariantMap &, const QString &) { return {}; }

QDebug operator<<(QDebug debug, const ParamType &) { return debug; }
