/*
 * Checks how QParamData turns a nested description map into a flat list of ParamType records,
 * along with its type-name lookup and key setter. Fixtures are written as JSON, converted to a
 * QVariantMap by fromJson and passed to QParamData::parse. Each record is reduced to one text line
 * by summary, so a whole expansion can be compared as a string list in order. Data-driven slots
 * pair a _data table with a body that fetches each row. The last slots load real device
 * descriptions through QConfigLoader into the property service and parse the map the service
 * returns.
 */
#include "deviceui/qparamdata.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Aborts the whole run on malformed JSON, so a typo in a fixture fails loudly instead of quietly
// parsing as an empty map; a top-level array would also give an empty map through toMap.
QVariantMap fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return doc.toVariant().toMap();
}

// One line per record: name index:subindex @row,column [rowLabel|columnLabel] "label" category
QString summary(const ParamType &p)
{
    // The three labels go through the multi-argument arg overload, which substitutes in one pass,
    // so a '%' followed by a digit inside a label is not replaced again. Example: live/in0, index
    // 8448, subindex 1, row 0, column -1, rowLabel Ch, label Input 0, dataType 2 gives live/in0
    // 8448:1 @0,-1 [Ch|] "Input 0" 2.
    return QStringLiteral("%1 %2:%3 @%4,%5 [%6|%7] \"%8\" %9")
        .arg(p.name)
        .arg(p.index)
        .arg(p.subindex)
        .arg(p.row)
        .arg(p.column)
        .arg(p.rowLabel, p.columnLabel, p.label)
        .arg(p.dataType);
}

// Keeps the records in the order parse returned them, so expected lists in the tables must follow
// that order exactly.
QStringList summaries(const QList<ParamType> &records)
{
    QStringList lines;
    for (const ParamType &p : records)
        lines << summary(p);
    return lines;
}

} // namespace

class tst_QParamData : public QObject
{
    Q_OBJECT

private slots:
    // The evaluator reports its errors as debug messages, which are off by default.
    void initTestCase()
    {
        // Without this rule the "Error 6" debug messages that parse expects for the bad formula
        // row would never be emitted, and the ignoreMessage calls there would fail.
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.base.debug=true"));
    }
    void typeId_data();
    void typeId();
    void keys();
    void parse_data();
    void parse();
    void copiedFields();
    void absurdValues_data();
    void absurdValues();
    void debugForm();
    void descriptions_data();
    void descriptions();
};

// Qt type names map to their QMetaType ids, while the sized integer names and button map to the
// fixed ids QParamData assigns. Anything else gives 0, including a plural, an unsupported width
// and the empty string.
void tst_QParamData::typeId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("Qt int") << "int" << int(QMetaType::Int);
    QTest::newRow("Qt bool") << "bool" << int(QMetaType::Bool);
    QTest::newRow("Qt float") << "float" << int(QMetaType::Float);
    QTest::newRow("Qt QString") << "QString" << int(QMetaType::QString);
    QTest::newRow("int8") << "int8" << 34;
    QTest::newRow("uint8") << "uint8" << 37;
    QTest::newRow("int16") << "int16" << 33;
    QTest::newRow("uint16") << "uint16" << 36;
    QTest::newRow("int32") << "int32" << 32;
    QTest::newRow("uint32") << "uint32" << 35;
    QTest::newRow("int64") << "int64" << 4;
    QTest::newRow("uint64") << "uint64" << 5;
    QTest::newRow("int128") << "int128" << 0;
    QTest::newRow("button") << "button" << 1025;
    QTest::newRow("buttons") << "buttons" << 0;
    QTest::newRow("unknown") << "gadget" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_QParamData::typeId()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QCOMPARE(QParamData::typeId(name), id);
}

// Covers setKey's return value, the showType and totype fallbacks, both spellings of readonly,
// conversion of JSON-shaped values, and the refusal of object names.
void tst_QParamData::keys()
{
    QParamData data;
    QVERIFY(data.setKey("type", "uint16"));
    QCOMPARE(data.property("type").toInt(), 36);
    // showType reads 0 until it is set, while totype falls back to type.
    QCOMPARE(data.property("showType").toInt(), 0);
    QCOMPARE(data.property("totype").toInt(), 36); // falls back to type
    data.setKey("showType", "float");
    QCOMPARE(data.property("showType").toInt(), int(QMetaType::Float));
    // Once totype is set, showType reads the same id and the earlier float is no longer visible.
    data.setKey("totype", "bool");
    QCOMPARE(data.property("showType").toInt(), int(QMetaType::Bool));
    QCOMPARE(data.property("totype").toInt(), int(QMetaType::Bool));

    QParamData lower;
    QVERIFY(lower.setKey("readonly", true));
    QVERIFY(lower.readOnly());
    QParamData upper;
    QVERIFY(upper.setKey("readOnly", true));
    QVERIFY(upper.readOnly());

    // A single string becomes a one-element list, and list items of other types are converted to
    // strings, so 2 becomes "2".
    QVERIFY(data.setKey("rowLabels", "Ch"));
    QCOMPARE(data.rowLabels(), QStringList {"Ch"});
    QVERIFY(data.setKey("columnLabels", QVariantList {"a", 2}));
    QCOMPARE(data.columnLabels(), (QStringList {"a", "2"}));
    // The product code arrives as decimal text and is read back as an unsigned integer.
    QVERIFY(data.setKey("productCode", "100576116"));
    QCOMPARE(data.productCode(), 100576116u);
    QVERIFY(data.setKey("rows", 2.0)); // JSON numbers arrive as doubles
    QCOMPARE(data.rows(), 2);

    // Refused keys leave no trace: objectName stays empty and no dynamic property is created as a
    // side effect.
    QVERIFY(!data.setKey("name", "AI"));
    QVERIFY(!data.setKey("objectName", "x"));
    QVERIFY(data.objectName().isEmpty());
    QVERIFY(data.dynamicPropertyNames().isEmpty());
}

// Each row is a description fixture plus the summary lines parse must produce, in order. The last
// column is the category, decided by the first path folder: calibration gives 1, service or
// services gives 3, and live or any other folder gives 2.
void tst_QParamData::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");

    // Records without their own index take the folder's index, and gain overrides it with its own:
    // 0x2000 is 8192 and 0x2001 is 8193. Without a groupType, row and column stay -1.
    QTest::newRow("folder index is inherited")
        << QByteArray(R"({"calibration": {"index": "0x2000",
                   "ch": {"subindex": "1", "type": "int"},
                   "gain": {"subindex": "2", "type": "float", "index": "0x2001"}}})")
        << QStringList {R"(calibration/ch 8192:1 @-1,-1 [|] "" 1)",
               R"(calibration/gain 8193:2 @-1,-1 [|] "" 1)"};

    // A list with no count still yields one entry at beginIndex 3, substituted into both the name
    // and the subindex. Its row is 0 because it is the first entry, and 0x2100 is 8448.
    QTest::newRow("count 0 still makes one record")
        << QByteArray(R"({"live": {"v${INDEX}": {"index": "0x2100", "subindex": "${INDEX}",
                   "beginIndex": 3, "type": "int", "groupType": "list"}}})")
        << QStringList {R"(live/v3 8448:3 @0,-1 [|] "" 2)"};

    // The calc expressions are evaluated per entry after ${INDEX} is replaced. For entry 2,
    // calc(8448+2) gives index 8450 and calc(2+1) gives subindex 3. The row counts from 0 whatever
    // beginIndex is, and a single-string rowLabels applies to every row.
    QTest::newRow("list with calc index")
        << QByteArray(R"j({"live": {"in${INDEX}": {"index": "calc(8448+${INDEX})",
                   "subindex": "calc(${INDEX}+1)", "beginIndex": 0, "count": 4,
                   "type": "float", "groupType": "list", "rowLabels": "Ch",
                   "label": "Input ${INDEX}"}}})j")
        << QStringList {R"(live/in0 8448:1 @0,-1 [Ch|] "Input 0" 2)",
               R"(live/in1 8449:2 @1,-1 [Ch|] "Input 1" 2)",
               R"(live/in2 8450:3 @2,-1 [Ch|] "Input 2" 2)",
               R"(live/in3 8451:4 @3,-1 [Ch|] "Input 3" 2)"};

    // ${ROW} runs from beginRow 1 and ${COLUMN} from 0, but the @row,column position always counts
    // from 0. Row 2, column 1 gives subindex 2*10+1 = 21. The folder name ch${ROW} is substituted
    // too. Two column labels cycle over three columns, so column 2 reuses P0.
    QTest::newRow("grid rows and columns")
        << QByteArray(R"j({"calibration": {"ch${ROW}": {"c${ROW}_p${COLUMN}": {
                   "index": "0x2000", "subindex": "calc(${ROW}*10+${COLUMN})",
                   "rows": 2, "columns": 3, "beginRow": 1, "beginColumn": 0,
                   "type": "int", "groupType": "table",
                   "rowLabels": ["Ch${ROW}"], "columnLabels": ["P0", "P1"]}}}})j")
        << QStringList {R"(calibration/ch1/c1_p0 8192:10 @0,0 [Ch1|P0] "" 1)",
               R"(calibration/ch1/c1_p1 8192:11 @0,1 [Ch1|P1] "" 1)",
               R"(calibration/ch1/c1_p2 8192:12 @0,2 [Ch1|P0] "" 1)",
               R"(calibration/ch2/c2_p0 8192:20 @1,0 [Ch2|P0] "" 1)",
               R"(calibration/ch2/c2_p1 8192:21 @1,1 [Ch2|P1] "" 1)",
               R"(calibration/ch2/c2_p2 8192:22 @1,2 [Ch2|P0] "" 1)"};

    // The index ${ROW} stays as text during expansion and is evaluated once afterwards, with ROW
    // at its last value. Both records therefore get index 6, not 5 and 6, and ${1} in the subindex
    // becomes 1. A grid without a groupType still gets 0-based positions.
    QTest::newRow("grid index with placeholders is evaluated after the loops")
        << QByteArray(R"({"service": {"s${ROW}": {"index": "${ROW}", "subindex": "${1}",
                   "rows": 2, "columns": 1, "beginRow": 5, "type": "int"}}})")
        << QStringList {R"(service/s5 6:1 @0,0 [|] "" 3)", R"(service/s6 6:1 @1,0 [|] "" 3)"};

    // Three entries share two labels, so entry 2 wraps round to A.
    QTest::newRow("row labels cycle")
        << QByteArray(R"({"live": {"v${INDEX}": {"index": "1", "subindex": "${INDEX}",
                   "beginIndex": 0, "count": 3, "type": "int", "groupType": "list",
                   "rowLabels": ["A", "B"]}}})")
        << QStringList {R"(live/v0 1:0 @0,-1 [A|] "" 2)", R"(live/v1 1:1 @1,-1 [B|] "" 2)",
               R"(live/v2 1:2 @2,-1 [A|] "" 2)"};

    // Inside a table, row and column place a single record at that fixed cell. The subindex
    // ${ROW}x cannot be resolved and becomes -1.
    QTest::newRow("fixed cell in a table")
        << QByteArray(R"({"calibration": {"t": {"index": "5", "subindex": "${ROW}x",
                   "row": 2, "column": 1, "type": "int", "groupType": "table"}}})")
        << QStringList {R"(calibration/t 5:-1 @2,1 [|] "" 1)"};

    // Outside a table the same row and column keys are dropped, giving -1,-1, and the unresolved
    // ${INDEX} subindex becomes -1.
    QTest::newRow("fixed cell outside tables has no position")
        << QByteArray(R"({"calibration": {"t": {"index": "5", "subindex": "${INDEX}",
                   "row": 2, "column": 1, "type": "int"}}})")
        << QStringList {R"(calibration/t 5:-1 @-1,-1 [|] "" 1)"};

    // Plain numbers accept hex, so 0x10 is 16 and 0x1A is 26, while 010 is read as decimal 10
    // rather than octal. A list keeps the given row but drops the column; a table keeps both.
    QTest::newRow("plain subindex keeps row, table column")
        << QByteArray(R"({"service": {"a": {"index": "0x10", "subindex": "0x1A", "row": 1,
                   "column": 2, "type": "int", "groupType": "table"},
                   "b": {"index": "16", "subindex": "010", "row": 1, "column": 2,
                   "type": "int", "groupType": "list"}}})")
        << QStringList {R"(service/a 16:26 @1,2 [|] "" 3)", R"(service/b 16:10 @1,-1 [|] "" 3)"};

    // live has a subindex but no type, so it yields no record of its own. The expected line shows
    // that sub, which was collected first, never receives the folder's index and keeps -1.
    QTest::newRow("early exit keeps sub-folder records untouched")
        << QByteArray(R"({"live": {"index": "0x10", "subindex": "1", "group": "G",
                   "sub": {"subindex": "2", "type": "int"}}})")
        << QStringList {R"(live/sub -1:2 @-1,-1 [|] "" 2)"};

    // Children are parsed before the folder itself, so calibration/z/a comes before calibration/z
    // and still inherits z's index 1.
    QTest::newRow("sub-folder records come before the level's own")
        << QByteArray(R"({"calibration": {"z": {"index": "1", "subindex": "1", "type": "int",
                   "a": {"subindex": "2", "type": "int"}}}})")
        << QStringList {
               R"(calibration/z/a 1:2 @-1,-1 [|] "" 1)", R"(calibration/z 1:1 @-1,-1 [|] "" 1)"};

    // The category is matched on the start of the path: calibrationX counts as calibration and
    // services as service. A service folder below x does not count, so that record gets the
    // default 2.
    QTest::newRow("category from path prefix")
        << QByteArray(R"({"calibrationX": {"a": {"subindex": "1", "type": "int"}},
                   "services": {"b": {"subindex": "1", "type": "int"}},
                   "x": {"service": {"subindex": "1", "type": "int"}}})")
        << QStringList {R"(calibrationX/a -1:1 @-1,-1 [|] "" 1)",
               R"(services/b -1:1 @-1,-1 [|] "" 3)", R"(x/service -1:1 @-1,-1 [|] "" 2)"};

    // calc(1+) fails to evaluate and abc is not a number, so both become -1; row and column are
    // dropped because there is no table.
    QTest::newRow("bad formula gives no address")
        << QByteArray(R"j({"live": {"v": {"index": "calc(1+)", "subindex": "abc",
                   "row": 0, "column": 0, "type": "int"}}})j")
        << QStringList {R"(live/v -1:-1 @-1,-1 [|] "" 2)"};

    // A folder with an index and a type but no subindex is not a record, and with no children the
    // result is empty.
    QTest::newRow("no subindex, no record")
        << QByteArray(R"({"live": {"index": "1", "type": "int"}})") << QStringList();
}

void tst_QParamData::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    // Only this row produces the evaluator's messages, and ignoreMessage makes the row fail if
    // either expected message is not emitted.
    if (QTest::currentDataTag() == QLatin1String("bad formula gives no address")) {
        // once for the record, once for handing the index down
        QTest::ignoreMessage(QtDebugMsg, "Error 6");
        QTest::ignoreMessage(QtDebugMsg, "Error 6");
    }
    QCOMPARE(summaries(QParamData::parse(fromJson(json))), expected);
}

void tst_QParamData::copiedFields()
{
    // QVariantMap keeps its keys sorted, so btn comes before cal_1 in the result, and unknownKey
    // is ignored.
    const QList<ParamType> records = QParamData::parse(fromJson(R"j({"service": {"cal_1": {
            "index": "0x2011", "subindex": "1", "type": "uint16", "showType": "double",
            "group": "Buttons", "hide": true, "readonly": true, "externally": true,
            "pack": true, "dc": "calc(${AC}*2)", "ac": "calc(${DC}/2)",
            "dcRange": [0, 100], "acRange": [0, 50], "productCode": 7,
            "dataType": 1, "unknownKey": "ignored"},
          "btn": {"index": "1", "subindex": "2", "type": "button", "totype": "int8"}}})j"));
    QCOMPARE(records.size(), 2);
    const ParamType &b = records.at(0);
    QCOMPARE(b.name, QStringLiteral("service/btn"));
    QCOMPARE(b.type, 34);
    // totype int8 replaces the button type, so type and showType both read 34, the id typeId_data
    // lists for int8.
    QCOMPARE(b.showType, 34);
    const ParamType &p = records.at(1);
    QCOMPARE(p.group, QStringLiteral("Buttons"));
    QCOMPARE(p.type, 36);
    // Without a totype, showType is kept separate from type.
    QCOMPARE(p.showType, int(QMetaType::Double));
    QVERIFY(p.hide);
    QVERIFY(p.readOnly);
    QVERIFY(p.externally);
    QVERIFY(p.pack);
    // The dc and ac formulas are stored as raw text and are not evaluated by parse.
    QCOMPARE(p.dc, QVariant("calc(${AC}*2)"));
    QCOMPARE(p.ac, QVariant("calc(${DC}/2)"));
    QCOMPARE(p.dcRange.toList().size(), 2);
    QCOMPARE(p.acRange.toList().at(1).toInt(), 50);
    QCOMPARE(p.productCode, 7u);
    QCOMPARE(p.dataType, 3); // the path decides, not the key
    // Without a groupType, table and list stay false, and parsing attaches no widget.
    QVERIFY(!p.table && !p.list);
    QVERIFY(p.widget.isNull());
}

// Each row pairs a fixture whose sizes or value types are absurd with an upper bound on the record
// count. parse must finish and stay within that bound: 4096 for a single expansion and 65536
// across many.
void tst_QParamData::absurdValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("maxRecords");
    QTest::newRow("huge count") << QByteArray(R"({"v": {"subindex": "${INDEX}", "beginIndex": 0,
            "count": 1e15, "type": "int"}})")
                                << 4096;
    QTest::newRow("huge grid") << QByteArray(R"({"v": {"subindex": "${ROW}", "rows": 2147483647,
            "columns": 1e300, "type": "int"}})")
                               << 4096;
    // Entries start at 2147483646 and run for five steps, so names must continue past the int
    // range to 2147483650 instead of wrapping; absurdValues checks the last name.
    QTest::newRow("list at the end of int range") << QByteArray(R"({"v${INDEX}": {
            "subindex": "${INDEX}", "beginIndex": 2147483646, "count": 5, "type": "int"}})")
                                                  << 5;
    // Negative sizes and a beginRow at the bottom of the int range must collapse to at most one
    // record.
    QTest::newRow("negative sizes") << QByteArray(R"({"v": {"subindex": "${ROW}", "rows": -5,
            "columns": -1e20, "beginRow": -2147483648, "type": "int"}})")
                                    << 1;
    // Values of the wrong JSON type are rejected; because the subindex is an array, no record is
    // made at all.
    QTest::newRow("wrong value types") << QByteArray(R"({"v": {"subindex": ["1"], "index": {},
            "rows": "many", "rowLabels": {"a": 1}, "type": [1], "label": [], "count": null}})")
                                       << 0;

    // Many folders each expanding a large list: the total is bounded too.
    QByteArray many = "{";
    // Builds 40 sibling folders of 4096 entries each, 163840 in all, to test the overall bound of
    // 65536. The trailing end key closes the object after the last comma.
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral(
            R"("f%1": {"subindex": "${INDEX}", "beginIndex": 0, "count": 4096, "type": "int"},)")
                    .arg(i)
                    .toLatin1();
    many += R"("end": 1})";
    QTest::newRow("many large lists") << many << 65536;

    // Wraps one record in 500 nested folders that each carry an index. parse must stop descending
    // and warn, and still return at most one record.
    QByteArray deep;
    for (int i = 0; i < 500; ++i)
        deep += R"({"index": "1", "a": )";
    deep += R"({"subindex": "1", "type": "int"})";
    for (int i = 0; i < 500; ++i)
        deep += '}';
    QTest::newRow("deep nesting") << deep << 1;
}

void tst_QParamData::absurdValues()
{
    QFETCH(QByteArray, json);
    QFETCH(int, maxRecords);
    // The warning is matched by pattern, so only its wording matters, and the row fails if the
    // warning is not emitted.
    if (QTest::currentDataTag() == QLatin1String("deep nesting"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nested too deep"));
    const QList<ParamType> records = QParamData::parse(fromJson(json));
    QVERIFY2(records.size() <= maxRecords, qPrintable(QString::number(records.size())));
    if (QTest::currentDataTag() == QLatin1String("list at the end of int range"))
        QCOMPARE(records.last().name, QStringLiteral("v2147483650"));
}

// Fixes the exact QDebug text of a ParamType: name, group and label quoted, then index, subindex,
// each position followed by its quoted label, then type. The trailing space that QDebug adds is
// part of the expected text.
void tst_QParamData::debugForm()
{
    ParamType p;
    p.name = "calibration/ch1/c0_p1";
    p.group = "G";
    p.label = "L";
    p.index = 8192;
    p.subindex = 3;
    p.row = 1;
    p.rowLabel = "Ch";
    p.column = 0;
    p.columnLabel = "P";
    p.type = 38;
    QString text;
    QDebug(&text) << p;
    QCOMPARE(text,
        QStringLiteral(
            R"(ParamType("calibration/ch1/c0_p1", "G", "L", 8192, 3, 1 "Ch", 0 "P", 38) )"));
}

// The sample descriptions in config/devices, loaded with their includes by the
// configuration loader.
void tst_QParamData::descriptions_data()
{
    // count is the exact number of records for the file, and contains lists summary lines that
    // must appear among them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("contains");

    QTest::newRow("ai8: lists with calc subindex, folder indexes")
        << "ai8-100516008" << 57
        << QStringList {R"(calibration/ch0_point1 8448:2 @0,0 [Channel 1|4 mA code] "" 1)",
               R"(calibration/ch1_point8 8448:17 @7,1 [Channel 8|20 mA code] "" 1)",
               R"(live/raw1 8704:1 @0,0 [Channel 1|ADC code / mA] "" 2)",
               R"(live/status/supplyOk 8705:3 @-1,-1 [|] "Supply OK" 2)",
               R"(service/cal_3 8960:3 @2,2 [Calibrate|_] "" 3)",
               R"(service/settings/filterDepth 8976:1 @-1,-1 [|] "Filter depth, samples" 3)"};
    QTest::newRow("ai8 with diagnostics")
        << "ai8-100576108" << 60
        << QStringList {
               R"(live/diagnostics/wireBreakMask 8709:1 @-1,-1 [|] "Wire break, channel mask" 2)"};
    QTest::newRow("ai16: grid with ${ROW}, ${COLUMN} and ${1}")
        << "ai16-100513016" << 97
        << QStringList {R"(calibration/ch0_point1 8448:2 @0,0 [Input 1|4 mA code] "" 1)",
               R"(calibration/ch1_point16 8448:33 @15,1 [Input 16|20 mA code] "" 1)"};
    QTest::newRow("ao8: point grid, calc index, fixed cell")
        << "ao8-100514008" << 82
        << QStringList {R"(calibration/c0_p1 8448:2 @0,0 [Channel 1|4 mA point, mA] "" 1)",
               R"(calibration/c1_p8 8448:17 @7,1 [Channel 8|20 mA point, mA] "" 1)",
               R"(live/totalCurrent 8707:1 @8,1 [All channels|Loop feedback, code / mA] "" 2)",
               R"(service/channels/mode1 8192:1 @-1,-1 [|] "Channel 1 service mode" 3)",
               R"(service/channels/mode8 8199:1 @-1,-1 [|] "Channel 8 service mode" 3)"};
    QTest::newRow("di16: packed bits")
        << "di16-100511016" << 16
        << QStringList {R"(live/inputs/in2 24576:1 @2,-1 [Input 2|] "" 2)"};
    QTest::newRow("do8: packed bits") << "do8-100512008" << 8 << QStringList();
}

void tst_QParamData::descriptions()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(QStringList, contains);

    // Test mode moves QStandardPaths to test-only locations, so loading does not touch the user's
    // real directories.
    QStandardPaths::setTestModeEnabled(true);
    // static, so one loader serves every row, while each row loads under its own /test/devices
    // path.
    static QConfigLoader loader;
    const QFileInfo info(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices/%1.json").arg(file));
    QVERIFY2(info.exists(), qPrintable(info.filePath()));
    const QString path = QStringLiteral("/test/devices/") + file;
    QVERIFY(loader.loadFile(info, path, file));
    // The description is read back from the property service at the same path that was passed to
    // loadFile.
    const QVariantMap description = QPropertyService::instance()->readProperty(path).toMap();
    QVERIFY(!description.isEmpty());

    const QList<ParamType> records = QParamData::parse(description);
    const QStringList lines = summaries(records);
    QCOMPARE(records.size(), count);
    for (const QString &line : contains)
        QVERIFY2(lines.contains(line), qPrintable(line + "\n" + lines.join('\n')));

    QSet<QString> names;
    for (const ParamType &p : records) {
        // Every record in a real description must resolve to a non-negative index and subindex and
        // to a known type.
        QVERIFY2(p.index >= 0 && p.subindex >= 0, qPrintable(summary(p)));
        QVERIFY(p.type != 0);
        // Collects only the last path segment, so the final compare requires these names to be
        // unique across the whole file, not just within one folder.
        names.insert(p.name.section('/', -1));
        if (p.name.endsWith("operatingHours") || p.name.endsWith("errorCount"))
            QVERIFY(p.readOnly); // "readonly" and "readOnly"
        if (p.name.startsWith("service/info/hardwareRevision"))
            QVERIFY(p.hide);
        // Records in digital input and output files must all be packed and shown as bool.
        if (file.startsWith("di") || file.startsWith("do")) {
            QVERIFY(p.pack);
            QCOMPARE(p.showType, int(QMetaType::Bool));
        }
    }
    QCOMPARE(names.size(), records.size()); // editor names are unique on a page
}

QTEST_GUILESS_MAIN(tst_QParamData)
#include "tst_qparamdata.moc"
