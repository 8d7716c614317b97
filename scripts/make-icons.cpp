// Draws the "Ortelia" icon theme (16x16, 24x24 and 32x32 PNG files).
//
// Build and run once from the source tree's root, then commit the PNG files:
//   g++ -std=c++17 -fPIC scripts/make-icons.cpp -o /tmp/make-icons \
//       $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/make-icons app/resources/icons
//
// Every icon is drawn on a 16-unit grid and scaled, with strokes kept on whole
// pixels at 16 px so that the smallest size stays sharp.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// The palette shared by every icon: Ink for outlines, Paper and PaperShade for page and disk
// faces, and the four strong colours for arrows, checks, crosses and status lights.
const QColor Ink(0x33, 0x3b, 0x45);
const QColor Paper(0xfb, 0xfb, 0xf8);
const QColor PaperShade(0xd8, 0xdd, 0xe3);
const QColor Blue(0x1f, 0x6f, 0xd0);
const QColor Green(0x2e, 0x9e, 0x3a);
const QColor Red(0xd3, 0x2f, 0x2f);
const QColor Amber(0xf2, 0xa9, 0x00);

// Round caps and joins keep line ends and corners soft when the 16-unit drawing is scaled to 24 or
// 32 px.
QPen pen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A page with a folded corner; x, y is its top-left corner.
void page(QPainter &p, qreal x, qreal y, qreal w, qreal h)
{
    // The fold cuts 3 units off the top-right corner, so the outline runs diagonally from (x + w -
    // 3, y) down to (x + w, y + 3).
    const qreal fold = 3;
    QPainterPath outline;
    outline.moveTo(x, y);
    outline.lineTo(x + w - fold, y);
    outline.lineTo(x + w, y + fold);
    outline.lineTo(x + w, y + h);
    outline.lineTo(x, y + h);
    outline.closeSubpath();
    p.setPen(pen(Ink, 1));
    p.setBrush(Paper);
    p.drawPath(outline);
    // The corner is an open two-segment path drawn after the outline, so its PaperShade fill
    // covers the paper fill of that triangle.
    QPainterPath corner;
    corner.moveTo(x + w - fold, y);
    corner.lineTo(x + w - fold, y + fold);
    corner.lineTo(x + w, y + fold);
    p.setBrush(PaperShade);
    p.drawPath(corner);
    // Text lines are drawn every 2 units from y + 5 while below y + h - 2; for page(p, 1.5, 0.5,
    // 9, 11) the limit is 9.5, giving lines at 5.5 and 7.5 only.
    p.setPen(pen(PaperShade.darker(130), 1));
    for (qreal ly = y + 5; ly < y + h - 2; ly += 2)
        p.drawLine(QPointF(x + 2, ly), QPointF(x + w - 3, ly));
}

// A filled arrow from (x1, y1) to (x2, y2).
void arrow(QPainter &p, QPointF from, QPointF to, const QColor &color)
{
    QLineF line(from, to);
    const qreal head = 4.5;
    // The vector from the tip back toward the start is cut to the head length; turning it 40
    // degrees each way gives the two barb points, so the head opens 80 degrees.
    QLineF back(to, from);
    back.setLength(head);
    QLineF left = back;
    left.setAngle(back.angle() + 40);
    QLineF right = back;
    right.setAngle(back.angle() - 40);
    p.setPen(pen(color.darker(130), 1));
    p.setBrush(color);
    // The shaft stops 4.5 units before the tip, behind the head's base at about 4.5 * cos 40 =
    // 3.45, so its 1.1-unit round cap just reaches the head without poking through the point.
    QLineF shaft(from, back.p2());
    // save() and restore() keep the thin darker outline pen for the tip polygon after the thick
    // shaft.
    p.save();
    p.setPen(pen(color, 2.2));
    p.drawLine(shaft);
    p.restore();
    QPolygonF tip;
    tip << to << left.p2() << right.p2();
    p.drawPolygon(tip);
}

void networkServer(QPainter &p)
{
    // Three units 4.5 apart with tops at 1.5, 6 and 10.5, each 4 tall, so the bottom one ends at
    // 14.5; only the top light is green.
    for (int i = 0; i < 3; ++i) {
        const qreal y = 1.5 + i * 4.5;
        p.setPen(pen(Ink, 1));
        p.setBrush(i == 1 ? PaperShade : QColor(0xe9, 0xec, 0xef));
        p.drawRoundedRect(QRectF(2.5, y, 11, 4), 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(i == 0 ? Green : Amber);
        p.drawRect(QRectF(4, y + 1.5, 1.5, 1));
        p.setBrush(Ink);
        p.drawRect(QRectF(8, y + 1.5, 4, 1));
    }
    p.setPen(pen(Ink, 1));
    p.drawLine(QPointF(8, 15), QPointF(8, 14.5));
}

void documentImport(QPainter &p, bool all)
{
    // The back page is drawn first so the front one covers it; the front moves to (4.5, 3.5) and
    // shortens to 12 so it still ends at 15.5, like the single page (0.5 + 15).
    if (all)
        page(p, 1.5, 0.5, 9, 11);
    page(p, all ? 4.5 : 3.5, all ? 3.5 : 0.5, 10, all ? 12 : 15);
    arrow(p, QPointF(0.5, 8), QPointF(10, 8), Blue);
}

void documentExport(QPainter &p, bool all)
{
    if (all)
        page(p, 0.5, 0.5, 8, 11);
    page(p, all ? 3.5 : 1.5, all ? 3.5 : 0.5, 9, all ? 12 : 15);
    arrow(p, QPointF(6, 8), QPointF(15.5, 8), Green);
}

// s is the disk's side: the top-right corner is clipped by 2 units, the label fills the lower half
// inset by 2, and the shutter is s - 7 wide.
void floppy(QPainter &p, qreal x, qreal y, qreal s)
{
    p.setPen(pen(Ink, 1));
    p.setBrush(Blue);
    QPainterPath body;
    body.moveTo(x, y);
    body.lineTo(x + s - 2, y);
    body.lineTo(x + s, y + 2);
    body.lineTo(x + s, y + s);
    body.lineTo(x, y + s);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Paper);
    p.drawRect(QRectF(x + 2, y + s * 0.5, s - 4, s * 0.5));
    p.setBrush(PaperShade);
    p.drawRect(QRectF(x + 3, y, s - 7, s * 0.3));
}

void documentSave(QPainter &p, bool all)
{
    if (all) {
        // Two 10-unit disks offset by 5 on the diagonal together span 0.5 to 15.5; the second,
        // drawn later, sits in front.
        floppy(p, 0.5, 0.5, 10);
        floppy(p, 5.5, 5.5, 10);
    } else {
        floppy(p, 1.5, 1.5, 13);
    }
}

void documentRefresh(QPainter &p)
{
    // A clockwise arrow: an open circle with the head at its upper right end.
    const QPointF centre(8, 8.5);
    const qreal radius = 5.2;
    p.setPen(pen(Green, 2));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, counterclockwise from 3 o'clock: the arc starts
    // at 40 degrees and sweeps 280, leaving an 80-degree gap on the right.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 40 * 16, 280 * 16);
    const qreal angle = qDegreesToRadians(40.0);
    // The y term is subtracted because screen y grows downward; with radius 5.2 the end lies near
    // (11.98, 5.16).
    const QPointF end(centre.x() + radius * qCos(angle), centre.y() - radius * qSin(angle));
    // (sin, cos) of the angle is the tangent at the end pointing into the gap, i.e. clockwise on
    // screen; the tip reaches 3.2 ahead and its base, 0.8 behind, is 6 units wide.
    const QPointF along(qSin(angle), qCos(angle));
    const QPointF across(along.y(), -along.x());
    QPolygonF tip;
    tip << end + 3.2 * along << end - 0.8 * along + 3 * across << end - 0.8 * along - 3 * across;
    p.setPen(pen(Green.darker(130), 0.8));
    p.setBrush(Green);
    p.drawPolygon(tip);
}

void valueApply(QPainter &p)
{
    p.setPen(pen(Green, 2.6));
    p.setBrush(Qt::NoBrush);
    QPolygonF check;
    check << QPointF(2.5, 8.5) << QPointF(6.5, 12.5) << QPointF(13.5, 3.5);
    p.drawPolyline(check);
}

void valueClear(QPainter &p)
{
    p.setPen(pen(Red, 2.6));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

// Draws one icon at one size on a transparent canvas scaled by size / 16 (1, 1.5 or 2); the
// painter's scope closes before saving, and the result is save()'s.
bool write(const QString &dir, const QString &name, int size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
    }
    // For example dir "icons" and size 24 give "icons/24x24", created with parents if missing.
    const QString subdir = QStringLiteral("%1/%2x%2").arg(dir).arg(size);
    QDir().mkpath(subdir);
    return image.save(subdir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object exists before any painting; the offscreen platform lets it start
    // without a display.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icons directory>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QList<QPair<QString, std::function<void(QPainter &)>>> icons = {
        {QStringLiteral("network-server"), networkServer},
        {QStringLiteral("document-import"), [](QPainter &p) { documentImport(p, false); }},
        {QStringLiteral("document-export"), [](QPainter &p) { documentExport(p, false); }},
        {QStringLiteral("document-import-all"), [](QPainter &p) { documentImport(p, true); }},
        {QStringLiteral("document-export-all"), [](QPainter &p) { documentExport(p, true); }},
        {QStringLiteral("document-save"), [](QPainter &p) { documentSave(p, false); }},
        {QStringLiteral("document-save-all"), [](QPainter &p) { documentSave(p, true); }},
        {QStringLiteral("document-refresh"), documentRefresh},
        {QStringLiteral("value-apply"), valueApply},
        {QStringLiteral("value-clear"), valueClear},
    };
    // Sizes form the outer loop, so all 16 px files come first; the first failed write stops the
    // run with exit code 1, leaving earlier files in place.
    for (int size : {16, 24, 32}) {
        for (const auto &icon : icons) {
            if (!write(dir, icon.first, size, icon.second)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(icon.first));
                return 1;
            }
        }
    }
    return 0;
}
