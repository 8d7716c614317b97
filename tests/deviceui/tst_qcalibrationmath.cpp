/*
 * Data-driven Qt tests pin the CalibrationMath helpers to exact numbers. They cover
 * milliampere-to-DAC-code conversion, the gain and offset derived from a pair of measured points,
 * the parsing of point editor names such as "c0_p1", editor ranges and reset values, and the
 * conversion of an input code to a current. Each test pairs a _data function, which adds typed
 * columns and rows, with a test function that fetches them by the same names and types. A renamed
 * or retyped column therefore fails at QFETCH. The class holds no state, so rows run
 * independently.
 */
#include "deviceui/qcalibrationmath.h"

#include <QtTest>

#include <limits>

using ProductCatalog::ProductFamily;
// Registers the enum with the meta-type system so that QTest::addColumn<ProductFamily> and QFETCH
// can store it in a row.
Q_DECLARE_METATYPE(ProductFamily)

class tst_QCalibrationMath : public QObject
{
    Q_OBJECT

private slots:
    void dacCode_data();
    void dacCode();
    void pointCoefficients_data();
    void pointCoefficients();
    void outputCoefficients_data();
    void outputCoefficients();
    void pointNames_data();
    void pointNames();
    void pointEditorRange_data();
    void pointEditorRange();
    void resetPoints_data();
    void resetPoints();
    void inputCurrent_data();
    void inputCurrent();
};

// The expected codes agree with the current times 2730.625, truncated toward zero: 4 × 2730.625 =
// 10922.5 gives 10922, 20.21 gives 55185.93 and so 55185, and -4 gives -10922 rather than -10923.
void tst_QCalibrationMath::dacCode_data()
{
    QTest::addColumn<double>("milliampere");
    QTest::addColumn<qint64>("code");

    QTest::newRow("4 mA") << 4.0 << qint64(10922);
    QTest::newRow("20 mA") << 20.0 << qint64(54612);
    QTest::newRow("zero") << 0.0 << qint64(0);
    QTest::newRow("lowest point editor value") << 3.79 << qint64(10349);
    QTest::newRow("highest point editor value") << 20.21 << qint64(55185);
    QTest::newRow("negative truncates toward zero") << -4.0 << qint64(-10922);
}

void tst_QCalibrationMath::dacCode()
{
    QFETCH(double, milliampere);
    QFETCH(qint64, code);
    QCOMPARE(CalibrationMath::dacCode(milliampere), code);
}

// A pair is usable only when both points convert and their codes differ and rise. For example,
// 4.0004 mA gives 10923.59, truncated to 10923, one above the 10922 of 4 mA, so it is valid;
// 4.0001 gives 10922.77, the same code, so it is not.
void tst_QCalibrationMath::pointCoefficients_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("lowCode");
    QTest::addColumn<qint64>("highCode");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("nominal 4 and 20 mA") << 4.0 << 20.0 << true << qint64(10922) << qint64(54612);
    QTest::newRow("measured points") << 4.1 << 19.95 << true << qint64(11195) << qint64(54475);
    QTest::newRow("equal points") << 4.0 << 4.0 << false << qint64(10922) << qint64(10922);
    QTest::newRow("points a code apart") << 4.0 << 4.0004 << true << qint64(10922) << qint64(10923);
    QTest::newRow("equal codes") << 4.0 << 4.0001 << false << qint64(10922) << qint64(10922);
    QTest::newRow("swapped points") << 20.0 << 4.0 << false << qint64(54612) << qint64(10922);
    // Inputs that cannot be converted expect both codes to be 0, whereas convertible but unusable
    // pairs such as equal or swapped points still report their codes.
    QTest::newRow("low no number") << nan << 20.0 << false << qint64(0) << qint64(0);
    QTest::newRow("high infinite") << 4.0 << inf << false << qint64(0) << qint64(0);
    QTest::newRow("beyond any DAC range") << 4.0 << 1e6 << false << qint64(0) << qint64(0);
    // A lone point editor: its partner counts as MissingLowPoint / MissingHighPoint.
    QTest::newRow("high without low partner")
        << CalibrationMath::MissingLowPoint << 20.0 << true << qint64(2730) << qint64(54612);
    // A lone low editor keeps its own code, but its high code stays 0 and the pair is unusable.
    QTest::newRow("low without high partner")
        << 4.0 << CalibrationMath::MissingHighPoint << false << qint64(10922) << qint64(0);
}

void tst_QCalibrationMath::pointCoefficients()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(bool, valid);
    QFETCH(qint64, lowCode);
    QFETCH(qint64, highCode);

    const CalibrationMath::PointCoefficients c = CalibrationMath::pointCoefficients(low, high);
    QCOMPARE(c.valid, valid);
    QCOMPARE(c.lowCode, lowCode);
    QCOMPARE(c.highCode, highCode);
    if (!valid)
        return;
    // The gain maps the measured code span onto 43691, and the offset moves lowCode onto 10922.
    // For the nominal row the gain is 43691 / (54612 - 10922) = 43691 / 43690. Invalid rows return
    // early because no gain or offset is expected for them.
    const double gain = 43691.0 / double(highCode - lowCode);
    QCOMPARE(c.gain, gain);
    QCOMPARE(c.offset, 10922.0 - double(lowCode) * gain);
}

// The rows agree with scaling each point by 2730.625 in single precision, then taking gain = 43690
// / (high - low) and offset = (high - 5 × low) / 4. Swapped points stay valid: low 54612.5 and
// high 10922.5 give a gain of -1 and an offset of (10922.5 - 273062.5) / 4 = -65535.
void tst_QCalibrationMath::outputCoefficients_data()
{
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("offset");

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 10922.5 and 54612.5: the span the module expects, no offset.
    QTest::newRow("nominal 4 and 20 mA") << 4.0f << 20.0f << true << 1.0f << 0.0f;
    const float low = 4.1f * 2730.625f;
    const float high = 19.9f * 2730.625f;
    QTest::newRow("measured, single precision")
        << 4.1f << 19.9f << true << 43690.0f / (high - low) << (high - 5 * low) * 0.25f;
    QTest::newRow("swapped points") << 20.0f << 4.0f << true << -1.0f << -65535.0f;
    QTest::newRow("equal points") << 4.0f << 4.0f << false << 0.0f << 0.0f;
    QTest::newRow("infinite point") << 4.0f << inf << false << 0.0f << 0.0f;
    QTest::newRow("no number") << nan << 20.0f << false << 0.0f << 0.0f;
    // 1e36 × 2730.625 exceeds the float maximum of about 3.4e38, and such a pair is expected to be
    // invalid.
    QTest::newRow("beyond float range") << -1e36f << 1e36f << false << 0.0f << 0.0f;
}

void tst_QCalibrationMath::outputCoefficients()
{
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(bool, valid);
    QFETCH(float, gain);
    QFETCH(float, offset);

    const CalibrationMath::OutputCoefficients c = CalibrationMath::outputCoefficients(low, high);
    QCOMPARE(c.valid, valid);
    // Floats are compared with QCOMPARE's fuzzy comparison, and only for valid rows.
    if (!valid)
        return;
    QCOMPARE(c.gain, gain);
    QCOMPARE(c.offset, offset);
}

// The marker is the index of the first "_p". A point is high when the character before the marker
// is '1'. Its partner has '0' there for a high point and '1' for any other digit. A marker at
// index 0 has no such character, so it gives -1 and no partner, and the nominal current defaults
// to 4 mA.
void tst_QCalibrationMath::pointNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<double>("nominal");

    QTest::newRow("low point") << "c0_p1" << 2 << false << "c1_p1" << 4.0;
    QTest::newRow("high point") << "c1_p8" << 2 << true << "c0_p8" << 20.0;
    QTest::newRow("input point") << "ch1_point2" << 3 << true << "ch0_point2" << 20.0;
    // Anything but '1' before "_p" is a low point; its partner is the '1' one.
    QTest::newRow("other digit") << "c2_p1" << 2 << false << "c1_p1" << 4.0;
    QTest::newRow("first of two markers") << "c1_p_p" << 2 << true << "c0_p_p" << 20.0;
    QTest::newRow("marker at the start") << "_p1" << -1 << false << "" << 4.0;
    QTest::newRow("no marker") << "filterDepth" << -1 << false << "" << 4.0;
    QTest::newRow("empty") << "" << -1 << false << "" << 4.0;
}

void tst_QCalibrationMath::pointNames()
{
    QFETCH(QString, name);
    QFETCH(int, marker);
    QFETCH(bool, high);
    QFETCH(QString, partner);
    QFETCH(double, nominal);

    QCOMPARE(CalibrationMath::pointMarker(name), marker);
    QCOMPARE(CalibrationMath::isHighPoint(name), high);
    QCOMPARE(CalibrationMath::partnerPoint(name), partner);
    QCOMPARE(CalibrationMath::nominalPointCurrent(name), nominal);
    // Partnering must be reversible, except from a digit like '2': its partner is the '1' name,
    // whose own partner is the '0' name.
    if (!partner.isEmpty() && name.at(marker - 1) != QLatin1Char('2'))
        QCOMPARE(CalibrationMath::partnerPoint(partner), name);
}

// Any text containing "_p" counts as a point editor. It gets the high range, 20 ± 0.21, when a
// high marker appears anywhere in it; otherwise it gets 4 ± 0.21.
void tst_QCalibrationMath::pointEditorRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("point");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("high point") << "c1_p3" << true << 19.79 << 20.21;
    QTest::newRow("low point") << "c0_p3" << true << 3.79 << 4.21;
    QTest::newRow("other text with _p") << "gain_p" << true << 3.79 << 4.21;
    QTest::newRow("high marker later in text") << "x_p c1_p" << true << 19.79 << 20.21;
    QTest::newRow("label without _p") << "High" << false << 0.0 << 0.0;
}

void tst_QCalibrationMath::pointEditorRange()
{
    QFETCH(QString, text);
    QFETCH(bool, point);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    // Both outputs start at 0, and the non-point row expects 0, so a false result must not set
    // them to anything else.
    double min = 0;
    double max = 0;
    QCOMPARE(CalibrationMath::pointEditorRange(text, &min, &max), point);
    QCOMPARE(min, minimum);
    QCOMPARE(max, maximum);
}

void tst_QCalibrationMath::resetPoints_data()
{
    QTest::addColumn<ProductFamily>("family");
    QTest::addColumn<QVariant>("low");
    QTest::addColumn<QVariant>("high");

    QTest::newRow("16-bit inputs")
        << ProductFamily::Input16 << QVariant(10485.6) << QVariant(52428.0);
    QTest::newRow("13-bit inputs") << ProductFamily::Input13 << QVariant(2640) << QVariant(13200);
    QTest::newRow("current outputs") << ProductFamily::CurrentOutput << QVariant(4) << QVariant(20);
    QTest::newRow("other products") << ProductFamily::Other << QVariant() << QVariant();
}

void tst_QCalibrationMath::resetPoints()
{
    QFETCH(ProductFamily, family);
    QFETCH(QVariant, low);
    QFETCH(QVariant, high);

    // The meta type is compared as well as the value, so 16-bit inputs must reset to doubles, the
    // other supported families to ints, and other products to invalid variants.
    const CalibrationMath::ResetPoints reset = CalibrationMath::resetPoints(family);
    QCOMPARE(reset.low, low);
    QCOMPARE(reset.low.userType(), low.userType());
    QCOMPARE(reset.high, high);
    QCOMPARE(reset.high.userType(), high.userType());
}

// The rows agree with a line through low → 4 mA and high → 20 mA: (code - low) / (high - low) × 16
// + 4. For example, 20000.4 / 40000 × 16 + 4 = 12.00016. Code 70000 gives 28 and code 0 gives 0,
// so readings are not clamped. Equal or reversed points give NaN.
void tst_QCalibrationMath::inputCurrent_data()
{
    QTest::addColumn<double>("code");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("milliampere"); // NaN: no reading
    QTest::addColumn<int>("pointCode");

    QTest::newRow("low point") << 10000.0 << 10000.0 << 50000.0 << 4.0 << 10000;
    QTest::newRow("high point") << 50000.0 << 10000.0 << 50000.0 << 20.0 << 50000;
    QTest::newRow("mid, rounded point") << 30000.4 << 10000.0 << 50000.0 << 12.00016 << 30000;
    QTest::newRow("below the low point") << 0.0 << 10000.0 << 50000.0 << 0.0 << 0;
    QTest::newRow("equal points") << 10000.0 << 10000.0 << 10000.0 << qQNaN() << 10000;
    QTest::newRow("points reversed") << 10000.0 << 50000.0 << 10000.0 << qQNaN() << 10000;
    QTest::newRow("code beyond the editor") << 70000.0 << 10000.0 << 50000.0 << 28.0 << 65535;
    QTest::newRow("code no number") << qQNaN() << 10000.0 << 50000.0 << qQNaN() << 0;
}

void tst_QCalibrationMath::inputCurrent()
{
    QFETCH(double, code);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, milliampere);
    QFETCH(int, pointCode);
    const double reading = CalibrationMath::inputCurrent(code, low, high);
    // NaN never equals itself, so rows with no reading use qIsNaN. The other rows allow an error
    // of 1e-9 and print the reading to 12 digits on failure.
    if (qIsNaN(milliampere))
        QVERIFY(qIsNaN(reading));
    else
        QVERIFY2(qAbs(reading - milliampere) < 1e-9, qPrintable(QString::number(reading, 'g', 12)));
    // The point code is rounded and held to the range 0 to 65535, with NaN mapped to 0: 30000.4
    // becomes 30000 and 70000 becomes 65535.
    QCOMPARE(int(CalibrationMath::inputPointCode(code)), pointCode);
}

QTEST_GUILESS_MAIN(tst_QCalibrationMath)
#include "tst_qcalibrationmath.moc"
