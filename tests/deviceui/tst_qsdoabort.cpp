/*
 * Tests SdoAbort's mapping from 32-bit abort codes to English texts, isKnown, and describe, which
 * joins the code in hex with its quoted text.
 */
#include "deviceui/qsdoabort.h"

#include <QtTest>

class tst_QSdoAbort : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void describe_data();
    void describe();
};

// Rows cover the first and last codes in the table, a code containing hex letters, and codes that
// are zero, between two known codes or beyond the last one, all of which get the fallback text.
void tst_QSdoAbort::text_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first") << 0x05030000u << "Toggle bit not alternated";
    QTest::newRow("timeout") << 0x05040000u << "SDO protocol timed out";
    QTest::newRow("write only") << 0x06010001u << "Attempt to read a write only object";
    QTest::newRow("read only") << 0x06010002u << "Attempt to write a read only object";
    QTest::newRow("no object") << 0x06020000u << "Object does not exist in the object dictionary";
    QTest::newRow("hardware") << 0x06060000u << "Access failed due to a hardware error";
    QTest::newRow("sub-index") << 0x06090011u << "Sub-index does not exist";
    QTest::newRow("hex letters") << 0x060A0023u << "Resource not available: SDO connection";
    QTest::newRow("general") << 0x08000000u << "General error";
    QTest::newRow("last") << 0x08000024u << "No data available";
    QTest::newRow("zero") << 0u << "Unknown abort code";
    QTest::newRow("between two codes") << 0x06020001u << "Unknown abort code";
    QTest::newRow("beyond the last") << 0xFFFFFFFFu << "Unknown abort code";
}

void tst_QSdoAbort::text()
{
    QFETCH(quint32, code);
    QFETCH(QString, expected);
    QCOMPARE(SdoAbort::text(code), expected);
    // isKnown is true exactly when the text is not the fallback.
    QCOMPARE(SdoAbort::isKnown(code), expected != QLatin1String("Unknown abort code"));
}

void tst_QSdoAbort::describe_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("expected");

    // describe prints 0x, eight upper-case hex digits padded with zeros, then the text in double
    // quotes, so 0x1234 becomes 0x00001234.
    QTest::newRow("no object") << 0x06020000u
                               << "0x06020000 \"Object does not exist in the object dictionary\"";
    QTest::newRow("upper-case hex")
        << 0x060A0023u << "0x060A0023 \"Resource not available: SDO connection\"";
    QTest::newRow("unknown, zero-padded") << 0x1234u << "0x00001234 \"Unknown abort code\"";
}

void tst_QSdoAbort::describe()
{
    QFETCH(quint32, code);
    QFETCH(QString, expected);
    QCOMPARE(SdoAbort::describe(code), expected);
}

QTEST_GUILESS_MAIN(tst_QSdoAbort)
#include "tst_qsdoabort.moc"
