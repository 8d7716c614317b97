#ifndef QEDSDESCRIPTION_H
#define QEDSDESCRIPTION_H

#include "eds/qedsfile.h"

#include <QVariantMap>

/*!
    A device description (EDS) of what one of the program's module descriptions knows, so that
    other CANopen tools can read our modules: every object a page reads or writes with its type,
    access and raw limits, plus the device type and identity objects every module answers.
    description: the module description as loaded (includes resolved), productCode its product.
*/
namespace QEdsDescription {

// The EDS data type of a module description's type id (QParamData::typeId()); 0 for a type
// that has none (the object is then left out).
int dataTypeOf(int typeId);
QEdsFile fromDescription(
    const QVariantMap &description, quint32 productCode, const QString &productName = QString());

} // namespace QEdsDescription

#endif // QEDSDESCRIPTION_H
