/*
 * Tests ProductCatalog's static lookups by product code: family, the channel-enable list,
 * mode-selector detection from text, code or path, toAutoBase number parsing, and finding a
 * description by its stored productCode. Most slots are data-driven, with a _data table feeding
 * one body per row. descriptionLookup writes a temporary description into the shared
 * QPropertyService, runs the lookups, and removes it before comparing.
 */
#include "deviceui/qproductcatalog.h"

#include "qpropertyservice.h"

#include <QtTest>

using ProductCatalog::ProductFamily;
// Registers ProductFamily as a metatype so it can be a QTest column and fetched with QFETCH.
Q_DECLARE_METATYPE(ProductFamily)

class tst_QProductCatalog : public QObject
{
    Q_OBJECT

private slots:
    void families_data();
    void families();
    void channelEnable();
    void modeSelector_data();
    void modeSelector();
    void autoBase_data();
    void autoBase();
    void descriptionLookup_data();
    void descriptionLookup();
};

// A code one digit away from a known output code is Other, as is zero, so family membership is
// exact rather than a range.
void tst_QProductCatalog::families_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<ProductFamily>("family");
    QTest::addColumn<bool>("channelEnable");

    QTest::newRow("ai8") << 100516008u << ProductFamily::Input16 << false;
    QTest::newRow("ai8 b") << 100516108u << ProductFamily::Input16 << false;
    QTest::newRow("ai8 c") << 100576108u << ProductFamily::Input16 << false;
    QTest::newRow("ai16") << 100513016u << ProductFamily::Input13 << false;
    QTest::newRow("ai16 b") << 100513116u << ProductFamily::Input13 << false;
    QTest::newRow("ao8") << 100514008u << ProductFamily::CurrentOutput << true;
    QTest::newRow("ao8 b") << 100514108u << ProductFamily::CurrentOutput << true;
    QTest::newRow("ao8 c") << 100574008u << ProductFamily::CurrentOutput << true;
    QTest::newRow("ao8 d") << 100574108u << ProductFamily::CurrentOutput << true;
    QTest::newRow("mode selector product") << 100576116u << ProductFamily::Other << false;
    QTest::newRow("di16") << 100511016u << ProductFamily::Other << false;
    QTest::newRow("neighbour code") << 100514009u << ProductFamily::Other << false;
    QTest::newRow("zero") << 0u << ProductFamily::Other << false;
}

// needsChannelEnable and membership in channelEnableCodes must both agree with the expected flag
// on every row.
void tst_QProductCatalog::families()
{
    QFETCH(uint, code);
    QFETCH(ProductFamily, family);
    QFETCH(bool, channelEnable);
    QCOMPARE(ProductCatalog::family(code), family);
    QCOMPARE(ProductCatalog::needsChannelEnable(code), channelEnable);
    QCOMPARE(ProductCatalog::channelEnableCodes().contains(code), channelEnable);
}

void tst_QProductCatalog::channelEnable()
{
    // QList comparison is positional, so the order of the codes matters as well as which codes are
    // present.
    QCOMPARE(ProductCatalog::channelEnableCodes(),
        (QList<quint32> {100514008u, 100514108u, 100574008u, 100574108u}));
}

void tst_QProductCatalog::modeSelector_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selector");

    QTest::newRow("code") << "100576116" << true;
    // Surrounding whitespace is trimmed, but other spellings of the same number, such as a leading
    // zero or hex, are rejected because the text itself is compared.
    QTest::newRow("spaces around") << " 100576116\n" << true;
    // The page's text is compared, not its number.
    QTest::newRow("leading zero") << "0100576116" << false;
    QTest::newRow("hexadecimal") << "0x5feb8f4" << false;
    QTest::newRow("other code") << "100576108" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_QProductCatalog::modeSelector()
{
    QFETCH(QString, text);
    QFETCH(bool, selector);
    QCOMPARE(ProductCatalog::hasModeSelector(text), selector);
    // The numeric and path overloads are checked on every row; a path with a suffix after the code
    // also counts as a mode selector.
    QVERIFY(ProductCatalog::hasModeSelector(100576116u));
    QVERIFY(!ProductCatalog::hasModeSelector(100576108u));

    QVERIFY(ProductCatalog::isModeSelectorDescription(
        QStringLiteral("/config/devices/ai16m-100576116")));
    QVERIFY(ProductCatalog::isModeSelectorDescription(
        QStringLiteral("/config/devices/ai16m-100576116_voltage")));
    QVERIFY(!ProductCatalog::isModeSelectorDescription(
        QStringLiteral("/config/devices/ai8-100516008")));
}

// Text is read with C-style prefixes: 0x for hex, a leading 0 for octal, otherwise decimal, with
// surrounding spaces allowed and a minus sign accepted.
void tst_QProductCatalog::autoBase_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("hex text") << QVariant(QStringLiteral("0x2100")) << true << qint64(0x2100);
    QTest::newRow("octal text") << QVariant(QStringLiteral("010")) << true << qint64(8);
    QTest::newRow("decimal text") << QVariant(QStringLiteral(" 100516008 ")) << true
                                  << qint64(100516008);
    QTest::newRow("32-bit key") << QVariant(QStringLiteral("0x5C3A91E7")) << true
                                << qint64(0x5C3A91E7);
    QTest::newRow("negative text") << QVariant(QStringLiteral("-16")) << true << qint64(-16);
    // All 64 bits set, reinterpreted as qint64, give -1.
    QTest::newRow("beyond 63 bits wraps")
        << QVariant(QStringLiteral("0xffffffffffffffff")) << true << qint64(-1);
    QTest::newRow("byte array") << QVariant(QByteArray("0x10")) << true << qint64(16);
    QTest::newRow("number") << QVariant(8448) << true << qint64(8448);
    // Numeric variants are converted directly, so the double 2.0 gives 2.
    QTest::newRow("double") << QVariant(2.0) << true << qint64(2);
    QTest::newRow("garbage") << QVariant(QStringLiteral("0xZZ")) << false << qint64(0);
    QTest::newRow("empty text") << QVariant(QString()) << false << qint64(0);
    QTest::newRow("map") << QVariant(QVariantMap {{QStringLiteral("a"), 1}}) << false << qint64(0);
    QTest::newRow("missing") << QVariant() << false << qint64(0);
}

void tst_QProductCatalog::autoBase()
{
    QFETCH(QVariant, value);
    QFETCH(bool, ok);
    QFETCH(qint64, expected);
    // 12345 is a sentinel: the comparison below proves that failing calls leave the output
    // untouched.
    qint64 result = 12345;
    QCOMPARE(ProductCatalog::toAutoBase(value, &result), ok);
    QCOMPARE(result, ok ? expected : qint64(12345));
}

// A description's product code is hand-written text: only an exact 32-bit match selects it.
void tst_QProductCatalog::descriptionLookup_data()
{
    // Unlike toAutoBase, negative text and values beyond 32 bits are rejected here rather than
    // truncated to a code that happens to match.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<uint>("code");
    QTest::addColumn<bool>("found");

    QTest::newRow("decimal") << QVariant(QStringLiteral("100514008")) << 100514008u << true;
    QTest::newRow("hex") << QVariant(QStringLiteral("0x7ffffff0")) << 0x7FFFFFF0u << true;
    QTest::newRow("octal") << QVariant(QStringLiteral("017777777760")) << 0x7FFFFFF0u << true;
    QTest::newRow("number") << QVariant(100514008) << 100514008u << true;
    QTest::newRow("top of 32 bits")
        << QVariant(QStringLiteral("4294967295")) << 0xFFFFFFFFu << true;
    QTest::newRow("other code") << QVariant(QStringLiteral("100514108")) << 100514008u << false;
    QTest::newRow("negative does not wrap")
        << QVariant(QStringLiteral("-16")) << 0xFFFFFFF0u << false;
    QTest::newRow("over 32 bits does not wrap")
        << QVariant(QStringLiteral("0x17ffffff0")) << 0x7FFFFFF0u << false;
    QTest::newRow("garbage is not 0") << QVariant(QStringLiteral("code")) << 0u << false;
    QTest::newRow("empty is not 0") << QVariant(QString()) << 0u << false;
    QTest::newRow("a map is not 0")
        << QVariant(QVariantMap {{QStringLiteral("a"), 1}}) << 0u << false;
}

void tst_QProductCatalog::descriptionLookup()
{
    QFETCH(QVariant, stored);
    QFETCH(uint, code);
    QFETCH(bool, found);

    // The entry is removed right after the lookups and before any check, so a failing comparison
    // cannot leave it in the shared store for later rows.
    QAbstractPropertyService *store = QPropertyService::instance();
    const QString root = QStringLiteral("/config/devices/zz-lookup");
    store->writeProperty(root + QStringLiteral("/name"), QStringLiteral("ZZ"));
    store->writeProperty(root + QStringLiteral("/productCode"), stored);
    // When the stored code matches, productCodePath gives the productCode entry and
    // descriptionPath its folder; both are empty when nothing matches.
    const QString entry = ProductCatalog::productCodePath(code);
    const QString description = ProductCatalog::descriptionPath(code);
    store->removeProperty(root, false);

    if (found) {
        QCOMPARE(entry, root + QStringLiteral("/productCode"));
        QCOMPARE(description, root);
    } else {
        QVERIFY2(entry.isEmpty(), qPrintable(entry));
        QVERIFY2(description.isEmpty(), qPrintable(description));
    }
}

QTEST_GUILESS_MAIN(tst_QProductCatalog)
#include "tst_qproductcatalog.moc"
