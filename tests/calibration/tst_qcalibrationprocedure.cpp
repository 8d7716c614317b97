#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationprocedure.h"
#include "calibration/qcalibrationuncertainty.h"
#include "deviceui/qcalibrationmath.h"

#include <QtTest>

#include <cmath>

using CalibrationUncertainty::Rule;
using CalibrationUncertainty::Verdict;

Q_DECLARE_METATYPE(Rule)
Q_DECLARE_METATYPE(Verdict)

namespace {

constexpr double Codes = CalibrationMath::DacPerMilliampere;

QCalibrationProcedure inputProcedure(double window = 1.0)
{
    QCalibrationProcedure p(QCalibrationRun::Input);
    QCalibrationProcedure::Settings settings;
    settings.captureWindow = window;
    p.begin({1},
        {{1, {{QStringLiteral("ch0_point1"), 10511}, {QStringLiteral("ch1_point1"), 52437}}}},
        settings);
    return p;
}

// What an output module gives for a DAC code: its converter r * x + s after the coefficients
// it holds, x = gain * (code + offset); in mA.
double outputCurrent(double r, double s, double gain, double offset, double code)
{
    return (r * gain * (code + offset) + s) / Codes;
}

} // namespace

class tst_QCalibrationProcedure : public QObject
{
    Q_OBJECT

private slots:
    void budget_data();
    void budget();
    void decisions_data();
    void decisions();
    void implausibleCaptureRefused();
    void measureAgainBeforeReview();
    void drivePointIsTheCodesCurrent();
    void outputCoefficientsOverPresentOnes_data();
    void outputCoefficientsOverPresentOnes();
    void endings();
};

// Expanded uncertainty against cases worked by hand:
//  a) 4 mA, 0.01 % + 0.001 mA: a = 0.0014, u = a/sqrt(3) = 0.00080829; one code of the line
//     10511..52437 = 16/41926 mA, u = step/sqrt(12) = 0.00011017; U = 2 * 0.00081576.
//  b) 20 mA, same instrument: a = 0.003, u = 0.0017321; 16 samples of s = 0.002 mA give
//     0.002/4 = 0.0005; U = 2 * 0.0018061.
//  c) an output with a perfect reference: only the DAC step, U = 2/(2730.625 * sqrt(12)).
//  d) 20 mA, 0.02 % + 0.002 mA, no resolution or spread: a = 0.006, U = 0.0069282; TUR at
//     0.016 mA tolerance 2.31 (under 4:1).
void tst_QCalibrationProcedure::budget_data()
{
    QTest::addColumn<double>("reading");
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("floor");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("deviation");
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("expanded");
    QTest::addColumn<double>("tur");
    QTest::newRow("a") << 4.0 << 0.01 << 0.001 << 16.0 / 41926 << 0.0 << 1 << 0.00163153 << 9.8068;
    QTest::newRow("b") << 20.0 << 0.01 << 0.001 << 16.0 / 41926 << 0.002 << 16 << 0.00361228
                       << 4.4293;
    QTest::newRow("c") << 20.0 << 0.0 << 0.0 << 1 / Codes << 0.0 << 1 << 0.00021144 << 75.673;
    QTest::newRow("d") << 20.0 << 0.02 << 0.002 << 0.0 << 0.0 << 1 << 0.00692820 << 2.3094;
    QTest::newRow("one sample has no spread")
        << 4.0 << 0.01 << 0.001 << 16.0 / 41926 << 0.5 << 1 << 0.00163153 << 9.8068;
}

void tst_QCalibrationProcedure::budget()
{
    QFETCH(double, reading);
    QFETCH(double, percent);
    QFETCH(double, floor);
    QFETCH(double, step);
    QFETCH(double, deviation);
    QFETCH(int, samples);
    QFETCH(double, expanded);
    QFETCH(double, tur);
    const CalibrationUncertainty::Budget b
        = CalibrationUncertainty::budget(reading, percent, floor, step, deviation, samples);
    QVERIFY2(
        std::fabs(b.expanded - expanded) < 1e-8, qPrintable(QString::number(b.expanded, 'g', 9)));
    QCOMPARE(b.expanded, 2 * b.combined);
    const double ratio = CalibrationUncertainty::testUncertaintyRatio(0.016, b.expanded);
    QVERIFY2(std::fabs(ratio - tur) < 1e-3, qPrintable(QString::number(ratio)));
    QVERIFY(std::isinf(CalibrationUncertainty::testUncertaintyRatio(0.016, 0)));
}

// Tolerance 0.016 mA, U 0.004 mA: the guard band passes up to 0.012, fails beyond 0.020 and is
// conditional between; simple acceptance passes up to the tolerance itself.
void tst_QCalibrationProcedure::decisions_data()
{
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("expanded");
    QTest::addColumn<Verdict>("simple");
    QTest::addColumn<Verdict>("guarded");
    QTest::newRow("well inside") << 0.010 << 0.004 << Verdict::Pass << Verdict::Pass;
    QTest::newRow("at the acceptance limit") << -0.012 << 0.004 << Verdict::Pass << Verdict::Pass;
    QTest::newRow("inside the band") << 0.013 << 0.004 << Verdict::Pass << Verdict::Conditional;
    QTest::newRow("at the tolerance") << -0.016 << 0.004 << Verdict::Pass << Verdict::Conditional;
    QTest::newRow("beyond, within U") << 0.019 << 0.004 << Verdict::Fail << Verdict::Conditional;
    QTest::newRow("at the rejection limit")
        << 0.020 << 0.004 << Verdict::Fail << Verdict::Conditional;
    QTest::newRow("beyond the band") << -0.0205 << 0.004 << Verdict::Fail << Verdict::Fail;
    QTest::newRow("U beyond the tolerance") << 0.0 << 0.02 << Verdict::Pass << Verdict::Conditional;
    QTest::newRow("no U known") << 0.015 << qQNaN() << Verdict::Pass << Verdict::Pass;
    QTest::newRow("not measured") << qQNaN() << 0.004 << Verdict::NotMeasured
                                  << Verdict::NotMeasured;
}

void tst_QCalibrationProcedure::decisions()
{
    QFETCH(double, error);
    QFETCH(double, expanded);
    QFETCH(Verdict, simple);
    QFETCH(Verdict, guarded);
    QCOMPARE(
        CalibrationUncertainty::decide(error, 0.016, expanded, Rule::SimpleAcceptance), simple);
    QCOMPARE(CalibrationUncertainty::decide(error, 0.016, expanded, Rule::GuardBand), guarded);
    // The run applies its rule to each point and says so on the certificate.
    QCalibrationRun run;
    run.decisionRule = Rule::GuardBand;
    QCOMPARE(run.decide(error, expanded), guarded);
    QCOMPARE(run.verdict(error, expanded), QCalibrationRun::verdictText(guarded));
}

// At the 20 mA step a steady 4 mA reading is refused, with what was seen and asked; the point
// stays to be measured.
void tst_QCalibrationProcedure::implausibleCaptureRefused()
{
    QCalibrationProcedure p = inputProcedure();
    QString why;
    QVERIFY(p.captureInput(10511, 2, 10, &why));
    QCOMPARE(p.pointIndex(), 1);
    QVERIFY(!p.captureInput(10511, 2, 10, &why));
    QVERIFY2(why.contains(QStringLiteral("4.0000")) && why.contains(QStringLiteral("20.0000")),
        qPrintable(why));
    QCOMPARE(p.pointIndex(), 1);
    QCOMPARE(p.phase(), QCalibrationProcedure::AsFound);
    QVERIFY(std::isnan(p.run().channels.at(0).points.at(1).asFound));
    // Just inside the window (1 mA = 2620 codes here) it is taken.
    QVERIFY(p.captureInput(52437 - 2600, 0, 1, &why));
    QCOMPARE(p.phase(), QCalibrationProcedure::Review);
    // The uncertainty of the taken point is kept with it.
    QVERIFY(p.run().channels.at(0).points.at(1).asFoundUncertainty > 0);
}

void tst_QCalibrationProcedure::measureAgainBeforeReview()
{
    QCalibrationProcedure p = inputProcedure();
    QVERIFY(p.captureInput(10511, 0, 1, nullptr));
    QVERIFY(p.captureInput(52300, 0, 1, nullptr));
    QCOMPARE(p.phase(), QCalibrationProcedure::Review);
    QVERIFY(!p.remeasure(1, 0)); // no such channel
    QVERIFY(p.remeasure(0, 1));
    QCOMPARE(p.phase(), QCalibrationProcedure::AsFound);
    QCOMPARE(p.pointIndex(), 1);
    QVERIFY(p.captureInput(52437, 0, 1, nullptr));
    // Back at the review with only that point replaced.
    QCOMPARE(p.phase(), QCalibrationProcedure::Review);
    QCOMPARE(p.run().channels.at(0).points.at(1).asFoundCode, 52437.0);
    QCOMPARE(p.run().channels.at(0).points.at(0).asFoundCode, 10511.0);
    QVERIFY(p.computeNewValues(nullptr));
    QCOMPARE(p.newValues().value(QStringLiteral("ch1_point1")).toInt(), 52437);
}

// Code 10922 gives 3.99982 mA: a reading of that is no error, even at the tightest tolerance
// (0.001 % of span = 0.00016 mA), where comparing with 4.000 would fail it.
void tst_QCalibrationProcedure::drivePointIsTheCodesCurrent()
{
    QCalibrationProcedure p(QCalibrationRun::Output);
    QCalibrationProcedure::Settings settings;
    settings.tolerancePercent = 0.001;
    QVERIFY(p.begin({2}, {}, settings));
    QCOMPARE(QCalibrationProcedure::driveCode(4.0), qint64(10922));
    QCOMPARE(p.nominal(), 10922 / Codes);
    const double reading = 10922 / Codes;
    QVERIFY(p.captureMeter(reading, nullptr));
    QVERIFY(p.captureMeter(54612 / Codes, nullptr));
    QVERIFY(p.run().asFoundPasses());
    QVERIFY(!p.run().passes(reading - 4.0));
}

// A module whose converter is r * x + s, holding gain0/offset0, is measured at both drive
// codes; the new pair must make it give exactly the code's current (not only for gain0 = 1).
void tst_QCalibrationProcedure::outputCoefficientsOverPresentOnes_data()
{
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("s");
    QTest::addColumn<double>("gain0");
    QTest::addColumn<double>("offset0");
    QTest::newRow("never calibrated") << 1.002 << -7.0 << 1.0 << 0.0;
    QTest::newRow("calibrated right") << 1 / 1.0009 << -2.8 << 1.0009 << 2.8;
    QTest::newRow("calibrated, drifted") << 1.0013 / 1.0009 << 4.0 << 1.0009 << 2.8;
    QTest::newRow("large offset") << 0.9981 << 30.0 << 1.00203 << -76.73;
}

void tst_QCalibrationProcedure::outputCoefficientsOverPresentOnes()
{
    QFETCH(double, r);
    QFETCH(double, s);
    QFETCH(double, gain0);
    QFETCH(double, offset0);
    const double low = 10922;
    const double high = 54612;
    const QCalibrationProcedure::Coefficients k
        = QCalibrationProcedure::outputCoefficients(low, outputCurrent(r, s, gain0, offset0, low),
            high, outputCurrent(r, s, gain0, offset0, high), gain0, offset0);
    QVERIFY(k.valid);
    for (double code : {low, high, 30000.0})
        QVERIFY2(std::fabs(outputCurrent(r, s, k.gain, k.offset, code) - code / Codes) < 1e-9,
            qPrintable(QString::number(code)));
    // Over a never calibrated module it is the page's own arithmetic (points at x.5 codes).
    if (gain0 == 1.0 && offset0 == 0) {
        const double y4 = outputCurrent(r, s, 1, 0, 4 * Codes);
        const double y20 = outputCurrent(r, s, 1, 0, 20 * Codes);
        const CalibrationMath::OutputCoefficients page
            = CalibrationMath::outputCoefficients(float(y4), float(y20));
        QVERIFY(std::fabs(page.gain - k.gain) < 1e-5);
        QVERIFY(std::fabs(page.offset - k.offset) < 0.05);
    }
}

// How runs end: a cancel after Write is cancelled (not completed), counts for nothing and says
// "incomplete", not "fail", for a partial as-left; found-left counts and writes nothing.
void tst_QCalibrationProcedure::endings()
{
    QCalibrationProcedure p = inputProcedure();
    QVERIFY(p.captureInput(10600, 0, 1, nullptr)); // 89 codes = 0.034 mA off
    QVERIFY(p.captureInput(52437, 0, 1, nullptr));
    QVERIFY(!p.canLeaveAsFound());
    QVERIFY(p.computeNewValues(nullptr));
    QCOMPARE(p.previousValues().value(QStringLiteral("ch0_point1")).toInt(), 10511);
    p.startAsLeft();
    QVERIFY(p.captureInput(10600, 0, 1, nullptr));
    p.finish(p.cancelOutcome());
    const QCalibrationRun &run = p.run();
    QCOMPARE(run.outcome, QCalibrationRun::Cancelled);
    QVERIFY(run.written);
    QVERIFY(!run.counts());
    QVERIFY(run.hasAsLeft() && !run.asLeftComplete());
    QCOMPARE(QCalibrationCertificate::summary(run),
        QCalibrationCertificate::tr("As found: %1. As left: %2.")
            .arg(QCalibrationCertificate::tr("fail"), QCalibrationCertificate::tr("incomplete")));

    // 9 codes = 0.0034 mA off: within tolerance, so it may be left as found.
    QCalibrationProcedure q = inputProcedure();
    QVERIFY(q.captureInput(10520, 0, 1, nullptr));
    QVERIFY(q.captureInput(52437, 0, 1, nullptr));
    QVERIFY(q.canLeaveAsFound());
    q.leaveAsFound();
    QCOMPARE(q.run().outcome, QCalibrationRun::FoundLeft);
    QVERIFY(q.run().counts());
    QVERIFY(q.newValues().isEmpty());
}

QTEST_GUILESS_MAIN(tst_QCalibrationProcedure)
#include "tst_qcalibrationprocedure.moc"
