/*
 * Declares ParamType, the record for one editor on a device page, and QParamData, a QObject whose
 * Qt properties hold the keys of one level of a module description. setKey writes a key into the
 * matching property. The static parse walks the nested maps and returns the ordered ParamType
 * list. showType() and toType() fall back to other fields when a key is absent, and rawShowType()
 * and rawToType() expose the stored values. ParamType is registered as a metatype so records can
 * travel in QVariant, and parseParams only forwards to parse.
 */
#ifndef QPARAMDATA_H
#define QPARAMDATA_H

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
// A forward declaration is enough here because ParamType only keeps a QPointer to the widget. The
// widget headers stay out of every file that includes this one.
class QWidget;

// One editor of a device page: a parameter of the module description with its
// object address, layout position and display settings.
struct ParamType
{
    QString name; // folder path with placeholders replaced; last part = editor's object name
    QString group;
    QString label;
    // Address and layout fields start at -1, so a record that was never filled can be told apart
    // from one placed at 0.
    int index = -1;
    int subindex = -1;
    int row = -1;
    bool table = false;
    bool list = false;
    QString rowLabel;
    int column = -1;
    QString columnLabel;
    // type is the value's type id from typeId() and may be ButtonType. showType is the id used to
    // display it.
    int type = 0;
    int showType = 0;
    bool hide = false;
    bool readOnly = false;
    int dataType = 0; // 1 calibration, 2 live, 3 service
    bool externally = false;
    QVariant dc;
    QVariant ac;
    QVariant dcRange;
    QVariant acRange;
    bool pack = false;
    // QPointer becomes null when the widget is destroyed, so test it before each use.
    QPointer<QWidget> widget; // editor made for the record (not owned)
    uint productCode = 0;
};
// Marking the record movable lets Qt containers relocate it by copying memory instead of calling
// constructors. Every field must therefore stay free of pointers into the record itself.
Q_DECLARE_TYPEINFO(ParamType, Q_MOVABLE_TYPE);
// Needed so a ParamType can be stored in and read from a QVariant.
Q_DECLARE_METATYPE(ParamType)

QDebug operator<<(QDebug debug, const ParamType &param);

// Parameter categories.
enum ParamCategory { CalibrationParams = 1, LiveParams = 2, ServiceParams = 3, AllParams = 0xFFFF };

// Scratch object for the keys of one level of a module description; every key
// is written to the property of the same name.
class QParamData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString index READ index WRITE setIndex)
    Q_PROPERTY(QString subindex READ subindex WRITE setSubindex)
    Q_PROPERTY(int beginIndex READ beginIndex WRITE setBeginIndex)
    Q_PROPERTY(QVariant type READ type WRITE setType)
    Q_PROPERTY(QVariant showType READ showType WRITE setShowType)
    Q_PROPERTY(QVariant totype READ toType WRITE setToType)
    Q_PROPERTY(int rows READ rows WRITE setRows)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
    Q_PROPERTY(int beginRow READ beginRow WRITE setBeginRow)
    Q_PROPERTY(int beginColumn READ beginColumn WRITE setBeginColumn)
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(int row READ row WRITE setRow)
    Q_PROPERTY(int column READ column WRITE setColumn)
    Q_PROPERTY(QString group READ group WRITE setGroup)
    Q_PROPERTY(bool hide READ hide WRITE setHide)
    Q_PROPERTY(QString groupType READ groupType WRITE setGroupType)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(QStringList rowLabels READ rowLabels WRITE setRowLabels)
    Q_PROPERTY(QStringList columnLabels READ columnLabels WRITE setColumnLabels)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool readonly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(int dataType READ dataType WRITE setDataType)
    Q_PROPERTY(QVariant dc READ dc WRITE setDc)
    Q_PROPERTY(QVariant ac READ ac WRITE setAc)
    Q_PROPERTY(QVariant dcRange READ dcRange WRITE setDcRange)
    Q_PROPERTY(QVariant acRange READ acRange WRITE setAcRange)
    Q_PROPERTY(bool externally READ externally WRITE setExternally)
    Q_PROPERTY(bool pack READ pack WRITE setPack)
    Q_PROPERTY(uint productCode READ productCode WRITE setproductCode)

public:
    explicit QParamData(QObject *parent = nullptr);
    ~QParamData() override;

    // Turns a module description (nested maps) into the ordered list of
    // editor records. `path` is the folder path of `description`.
    static QList<ParamType> parse(const QVariantMap &description, const QString &path = QString());

    // Type id of a type name: Qt type names, "int8".."uint64", "button".
    static int typeId(const QString &name);
    // Placed above QMetaType::User so that it never equals a built-in Qt type id.
    static constexpr int ButtonType = QMetaType::User + 1;

    // Writes one description key; false when the key is no parameter key.
    bool setKey(const QString &key, const QVariant &value);

    // Kept as text here while ParamType holds ints, so the conversion happens when records are
    // built from this object.
    QString index() const { return m_index; }
    QString subindex() const { return m_subindex; }
    int beginIndex() const { return m_beginIndex; }
    int type() const { return m_type; }
    // Both getters prefer totype when it is set (non-zero). With type = int, showType = 0 and
    // totype unset, showType() returns 0 and toType() returns int. Once totype is set, both return
    // it and showType is ignored. The "totype" property reads this effective value too.
    int showType() const { return m_toType ? m_toType : m_showType; }
    int toType() const { return m_toType ? m_toType : m_type; }
    // The stored values without fallback, so callers can tell whether "showType" or "totype" was
    // given at all; 0 means absent.
    int rawShowType() const { return m_showType; }
    int rawToType() const { return m_toType; }
    // rows, columns and count default to 0, while row and column default to -1. This separates "no
    // table" from "first cell".
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    int beginRow() const { return m_beginRow; }
    int beginColumn() const { return m_beginColumn; }
    int count() const { return m_count; }
    int row() const { return m_row; }
    int column() const { return m_column; }
    QString group() const { return m_group; }
    bool hide() const { return m_hide; }
    QString groupType() const { return m_groupType; }
    QString label() const { return m_label; }
    QStringList rowLabels() const { return m_rowLabels; }
    QStringList columnLabels() const { return m_columnLabels; }
    bool readOnly() const { return m_readOnly; }
    int dataType() const { return m_dataType; }
    QVariant dc() const { return m_dc; }
    QVariant ac() const { return m_ac; }
    QVariant dcRange() const { return m_dcRange; }
    QVariant acRange() const { return m_acRange; }
    bool externally() const { return m_externally; }
    bool pack() const { return m_pack; }
    uint productCode() const { return m_productCode; }

public slots:
    // Plain setters with no checks. The properties route description keys here, and "readOnly" and
    // "readonly" both reach setReadOnly.
    void setIndex(const QString &index) { m_index = index; }
    void setSubindex(const QString &subindex) { m_subindex = subindex; }
    void setBeginIndex(int beginIndex) { m_beginIndex = beginIndex; }
    void setType(const QVariant &type); // a type name or a type id
    void setShowType(const QVariant &type);
    void setToType(const QVariant &type);
    void setRows(int rows) { m_rows = rows; }
    void setColumns(int columns) { m_columns = columns; }
    void setBeginRow(int beginRow) { m_beginRow = beginRow; }
    void setBeginColumn(int beginColumn) { m_beginColumn = beginColumn; }
    void setCount(int count) { m_count = count; }
    void setGroup(const QString &group) { m_group = group; }
    void setHide(bool hide) { m_hide = hide; }
    void setGroupType(const QString &groupType) { m_groupType = groupType; }
    void setRowLabels(const QStringList &labels) { m_rowLabels = labels; }
    void setColumnLabels(const QStringList &labels) { m_columnLabels = labels; }
    void setLabel(const QString &label) { m_label = label; }
    void setColumn(int column) { m_column = column; }
    void setRow(int row) { m_row = row; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setDataType(int dataType) { m_dataType = dataType; }
    void setExternally(bool externally) { m_externally = externally; }
    void setDc(const QVariant &dc) { m_dc = dc; }
    void setAc(const QVariant &ac) { m_ac = ac; }
    void setDcRange(const QVariant &range) { m_dcRange = range; }
    void setAcRange(const QVariant &range) { m_acRange = range; }
    void setPack(bool pack) { m_pack = pack; }
    void setproductCode(uint productCode) { m_productCode = productCode; }

private:
    QString m_index;
    QString m_subindex;
    // -1 until a "beginIndex" key sets it, so 0 stays a usable start.
    int m_beginIndex = -1;
    int m_type = 0;
    int m_showType = 0;
    // 0 means no "totype" key was seen; see the fallback in showType() and toType().
    int m_toType = 0;
    int m_rows = 0;
    int m_columns = 0;
    int m_beginRow = 0;
    int m_beginColumn = 0;
    int m_count = 0;
    int m_row = -1;
    int m_column = -1;
    QString m_group;
    bool m_hide = false;
    QString m_groupType;
    QString m_label;
    QStringList m_rowLabels;
    QStringList m_columnLabels;
    bool m_readOnly = false;
    // Uses the ParamCategory numbering. The default 0 matches none of the three categories.
    int m_dataType = 0;
    QVariant m_dc;
    QVariant m_ac;
    QVariant m_dcRange;
    QVariant m_acRange;
    bool m_externally = false;
    bool m_pack = false;
    uint m_productCode = 0;
};

// Same as QParamData::parse().
inline QList<ParamType> parseParams(const QVariantMap &description, const QString &path = QString())
{
    // Kept inline so callers need no QParamData object.
    return QParamData::parse(description, path);
}

#endif // QPARAMDATA_H
