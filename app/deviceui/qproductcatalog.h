#ifndef QPRODUCTCATALOG_H
#define QPRODUCTCATALOG_H

#include <QList>
#include <QString>
#include <QVariant>

// What the program knows about module products by their product code (object
// 0x1018 subindex 2): which calibration rows a page offers, which modules need
// their channels enabled during identification, which one has the mode selector,
// and where a product's description sits in the property store.
namespace ProductCatalog {

// Product groups with calibration rows on their pages.
enum class ProductFamily {
    Other, // no calibration rows: a page button only writes what is pending
    Input16, // inputs with "ch0_point"/"ch1_point" editors, reset to 10485.6 / 52428
    Input13, // inputs with "ch0_point"/"ch1_point" editors, reset to 2640 / 13200
    CurrentOutput, // 4-20 mA outputs with "c0_p"/"c1_p" point editors
};

ProductFamily family(quint32 productCode);

// Modules whose objects 0x2000..0x2007 subindex 1 are set to 1 while they are
// identified (the current outputs).
bool needsChannelEnable(quint32 productCode);
QList<quint32> channelEnableCodes();

// The one product whose page has the mode selector (voltage verification and
// reserve mode).
constexpr quint32 ModeSelectorProduct = 100576116u;
bool hasModeSelector(quint32 productCode);
// The same for the page's "productCode" text: exactly the code's decimal digits,
// spaces around them aside.
bool hasModeSelector(const QString &productCodeText);
// Whether a description path (its directory in "/config/devices") is that of the
// mode selector product, which the directory's name tells by "576116".
bool isModeSelectorDescription(const QString &descriptionPath);

// Store path of the "productCode" entry of the first description in
// "/config/devices" whose product code (text with automatic base, see toAutoBase)
// is productCode as a 32-bit number; empty when none matches.
QString productCodePath(quint32 productCode);
// The description itself: productCodePath() without its last segment; empty when
// none matches.
QString descriptionPath(quint32 productCode);

// An integer from a description or setting: text with automatic base ("0x"
// hexadecimal, leading "0" octal, else decimal; spaces around it ignored, up to
// 64 bits unsigned), any other valid value converted as a number. False (and
// *result untouched) when it is none.
bool toAutoBase(const QVariant &value, qint64 *result);

} // namespace ProductCatalog

#endif // QPRODUCTCATALOG_H
