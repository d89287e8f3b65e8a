/*
 * Checks that drawing through a painter lands on exact pixels. Lists of drawing operations are put
 * into a recording, turned into an image or an SVG document, and compared with the pixels or sizes
 * expected. Other tests run the context directly on a painter over a white QImage, to see what it
 * does to the painter's pen, brush and origin. The rule behind the expected pixels is that a line
 * draws its start point and leaves out its end point, while a fill leaves out its right and bottom
 * edges.
 */
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTest>
#include <QWindow>
#include <vector>

#include "dataproc.h"
#include "leftopen.h"
#include "painterdc.h"
#include "recordingdc.h"
#include "viewer.h"

// Qt Test keeps the data columns as QVariant values, so these types must be known to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(std::vector<DrawOp>)
Q_DECLARE_METATYPE(QList<QRect>)

namespace {

DrawOp Pen(int width, std::uint32_t color = kRed)
{
    // The width goes into the slot that Move and Line use for x, and the colour is the last
    // member, so the unused slots between them have to be filled.
    return {DrawOp::SelectPen, width, 0, 0, 0, color};
}
DrawOp Move(int x, int y)
{
    return {DrawOp::MoveTo, x, y};
}
DrawOp Line(int x, int y)
{
    return {DrawOp::LineTo, x, y};
}
DrawOp Fill(int l, int t, int r, int b, std::uint32_t color = kRed)
{
    // Right and bottom are exclusive: Fill(1, 1, 4, 3) covers columns 1 to 3 and rows 1 to 2,
    // which is QRect(1, 1, 3, 2).
    return {DrawOp::FillRect, l, t, r, b, color};
}

TRecordingDC Recording(const std::vector<DrawOp> &ops)
{
    TRecordingDC rec;
    rec.Ops = ops;
    return rec;
}

QImage White(int w, int h)
{
    // A new QImage has uninitialised pixels, so the fill is needed. RGB32 reads back with full
    // alpha, which lets Marked compare against qRgb directly.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The pixels of `image` that are not white, as one text per pixel, for readable failures.
QStringList Marked(const QImage &image)
{
    // Scanning row by row gives the texts a fixed order, so two images with the same marked pixels
    // give equal lists without sorting.
    QStringList out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                out << QStringLiteral("%1,%2").arg(x).arg(y);
    return out;
}

QStringList Expected(const QList<QRect> &rects, const QSize &size)
{
    // The rectangles are painted and read back through Marked, so overlaps count once and the
    // order matches the tested image. They must lie within the given size. QRect::bottom() and
    // right() are inclusive, hence the <= in the loops.
    QImage image = White(size.width(), size.height());
    for (const QRect &r : rects)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
    return Marked(image);
}

} // namespace

class tst_PainterDC : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pixels_data();
    void pixels();
    void colorRef_data();
    void colorRef();
    void restorePenGoesBackToThePaintersPen();
    void followsThePaintersOrigin();
    void leavesThePainterAsItWas();
    void svgHoldsTheSamePicture();
    void widePolylinesCoverWhatTheirPenWould_data();
    void widePolylinesCoverWhatTheirPenWould();
    void pictureSizeTakesInEverythingDrawn_data();
    void pictureSizeTakesInEverythingDrawn();
    void wholePictureOfAnEmptyEngine();
    // Qt Test recognises this slot by its name and runs it after each test function and each data
    // row; it is not a test of its own.
    void cleanup();
};

void tst_PainterDC::pixels_data()
{
    QTest::addColumn<std::vector<DrawOp>>("ops");
    QTest::addColumn<QList<QRect>>("covered");

    // From row 2 to row 6 the rows 2, 3, 4 and 5 are drawn, so the height is 4.
    QTest::newRow("down, end row left out")
        << std::vector {Pen(1), Move(3, 2), Line(3, 6)} << QList {QRect(3, 2, 1, 4)};
    // Going up, the start is row 6 and the missing end is row 2, so the covered part begins at row
    // 3. The direction decides which end is lost.
    QTest::newRow("up, start row drawn") << std::vector {Pen(1), Move(3, 6), Line(3, 2)} << QList {QRect(3, 3, 1, 4)};
    QTest::newRow("right") << std::vector {Pen(1), Move(1, 4), Line(5, 4)} << QList {QRect(1, 4, 4, 1)};
    QTest::newRow("left") << std::vector {Pen(1), Move(5, 4), Line(1, 4)} << QList {QRect(2, 4, 4, 1)};
    // A pen of width 2 at x 4 covers columns 3 and 4: the additional column lies on the lower
    // side.
    QTest::newRow("event tick, width 2") << std::vector {Pen(2), Move(4, 0), Line(4, 5)} << QList {QRect(3, 0, 2, 5)};
    QTest::newRow("width 2 across") << std::vector {Pen(2), Move(0, 3), Line(4, 3)} << QList {QRect(0, 2, 4, 2)};
    QTest::newRow("width 0 as 1") << std::vector {Pen(0), Move(2, 2), Line(2, 4)} << QList {QRect(2, 2, 1, 2)};
    QTest::newRow("no length") << std::vector {Pen(2), Move(5, 5), Line(5, 5)} << QList<QRect> {};
    // A corner is drawn by the segment that starts there: the first one covers columns 6 down to
    // 2, the second takes over at (1, 1) and the third at (1, 9). Only the very last point, (10,
    // 9), stays white.
    QTest::newRow("axes polyline") << std::vector {Pen(1), Move(6, 1), Line(1, 1), Line(1, 9), Line(10, 9)}
                                   << QList {QRect(2, 1, 5, 1), QRect(1, 1, 1, 8), QRect(1, 9, 9, 1)};
    QTest::newRow("fill") << std::vector {Fill(1, 1, 4, 3)} << QList {QRect(1, 1, 3, 2)};
    // A rectangle whose right edge lies left of its left edge draws nothing; it is not turned
    // round first.
    QTest::newRow("empty and turned fills") << std::vector {Fill(2, 2, 2, 5), Fill(5, 5, 3, 3)} << QList<QRect> {};
    // The pen would cover columns -1 and 0, and only column 0 is inside the image.
    QTest::newRow("clipped at the left edge")
        << std::vector {Pen(2), Move(0, 0), Line(0, 5)} << QList {QRect(0, 0, 1, 5)};
}

void tst_PainterDC::pixels()
{
    QFETCH(std::vector<DrawOp>, ops);
    QFETCH(QList<QRect>, covered);
    const QImage image = PictureToImage(Recording(ops), QSize(12, 12));
    QCOMPARE(Marked(image), Expected(covered, image.size()));
}

void tst_PainterDC::colorRef_data()
{
    QTest::addColumn<uint>("colorref");
    QTest::addColumn<QColor>("color");
    QTest::newRow("red") << 0x000000FFu << QColor(255, 0, 0);
    QTest::newRow("green") << 0x0000FF00u << QColor(0, 255, 0);
    QTest::newRow("blue") << 0x00FF0000u << QColor(0, 0, 255);
    // The lowest byte is red: 0xFF gives 255, the next byte 0x80 gives green 128, and blue is 0.
    QTest::newRow("red 255 green 128 blue 0") << 0x000080FFu << QColor(255, 128, 0);
    QTest::newRow("top byte ignored") << 0xFF123456u << QColor(0x56, 0x34, 0x12);
}

void tst_PainterDC::colorRef()
{
    QFETCH(uint, colorref);
    QFETCH(QColor, color);
    QCOMPARE(ColorFromRef(colorref), color);
    // Pens and fills take the colour the same way.
    const QImage image = PictureToImage(
        Recording({Pen(1, colorref), Move(0, 0), Line(0, 2), Fill(1, 0, 2, 1, colorref)}), QSize(3, 3));
    // The line covers rows 0 and 1 of column 0 and the fill covers just (1, 0), so each of these
    // pixels comes from one kind of operation.
    QCOMPARE(image.pixelColor(0, 1), color);
    QCOMPARE(image.pixelColor(1, 0), color);
}

void tst_PainterDC::restorePenGoesBackToThePaintersPen()
{
    QImage image = White(8, 8);
    {
        // The block ends the painting before the pixels are read. The context is declared after
        // the painter and so is destroyed before it.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::blue, 1));
        TPainterDC dc(painter);
        dc.SelectPen(kRed, 2);
        dc.MoveTo(2, 0);
        dc.LineTo(2, 3);
        dc.RestorePen();
        dc.MoveTo(6, 0);
        dc.LineTo(6, 3);
    }
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
    QCOMPARE(image.pixelColor(2, 1), QColor(Qt::red));
    QCOMPARE(image.pixelColor(6, 1), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(5, 1), QColor(Qt::white)); // back to width 1 as well

    // A painter without a pen: after the restore, lines draw nothing.
    QImage blank = White(8, 8);
    {
        QPainter painter(&blank);
        painter.setPen(Qt::NoPen);
        TPainterDC dc(painter);
        dc.SelectPen(kRed, 1);
        dc.RestorePen();
        dc.MoveTo(1, 1);
        dc.LineTo(1, 6);
    }
    QVERIFY(Marked(blank).isEmpty());
}

void tst_PainterDC::followsThePaintersOrigin()
{
    // The window scrolls by moving the origin; the context must draw relative to it.
    QImage image = White(8, 8);
    {
        QPainter painter(&image);
        // The line at column 5, rows 5 to 7, lands on column 2, rows 3 to 5. The fill at columns 9
        // and 10, row 8, lands on columns 6 and 7, row 6.
        painter.translate(-3, -2);
        TPainterDC dc(painter);
        dc.SelectPen(kRed, 1);
        dc.MoveTo(5, 5);
        dc.LineTo(5, 8);
        dc.FillRect(9, 8, 11, 9, kRed);
    }
    QCOMPARE(Marked(image), Expected({QRect(2, 3, 1, 3), QRect(6, 6, 2, 1)}, image.size()));
}

void tst_PainterDC::leavesThePainterAsItWas()
{
    QImage image = White(4, 4);
    QPainter painter(&image);
    const QPen pen(Qt::green, 3);
    const QBrush brush(Qt::yellow);
    painter.setPen(pen);
    painter.setBrush(brush);
    {
        // The context is destroyed with its own pen still selected, so the painter's pen and brush
        // must come back without a call to RestorePen.
        TPainterDC dc(painter);
        dc.SelectPen(kRed, 2);
        dc.MoveTo(0, 0);
        dc.LineTo(0, 3);
        dc.FillRect(0, 0, 2, 2, kBlack);
    }
    QCOMPARE(painter.pen(), pen);
    QCOMPARE(painter.brush(), brush);
}

void tst_PainterDC::svgHoldsTheSamePicture()
{
    // Every kind of operation in several colours, some of them one after another.
    const TRecordingDC rec = Recording({Pen(1, 0x00FF0000), Move(1, 0), Line(1, 4), Move(2, 0), Line(2, 4), Pen(2),
        Move(5, 0), Line(5, 5), {DrawOp::RestorePen}, Fill(0, 8, 4, 14, kBlack), Fill(4, 10, 6, 14, kBlack), Pen(1),
        Move(8, 4), Line(0, 4), Line(0, 14), Line(20, 14), {DrawOp::RestorePen}});
    const QSize size(20, 15);
    const QImage image = PictureToImage(rec, size);
    const QByteArray svg = PictureToSvg(rec, size);

    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // One SVG unit has to equal one pixel. With another view box the rendering below would be
    // scaled and could not match pixel for pixel.
    QCOMPARE(renderer.viewBox(), QRect(0, 0, 20, 15));
    QImage fromSvg = White(size.width(), size.height());
    {
        QPainter painter(&fromSvg);
        renderer.render(&painter);
    }
    QCOMPARE(fromSvg, image);
    QVERIFY(!svg.contains("<image")); // a vector picture, not an embedded bitmap
}

void tst_PainterDC::widePolylinesCoverWhatTheirPenWould_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

// On pixels a wide curve is drawn as thin lines side by side; it must cover about what the
// wide pen covers, lie where it lies, and vector output must keep the pen itself.
void tst_PainterDC::widePolylinesCoverWhatTheirPenWould()
{
    QFETCH(int, width);
    std::vector<DrawPoint> zigzag;
    // 40 points, 3 columns apart. Even ones lie up to 10 rows above row 20, odd ones up to 20
    // below, so x runs from 5 to 122 and y from 10 to 40, inside the 130 x 45 image. The first
    // points are (5, 20), (8, 34) and (11, 17).
    for (int i = 0; i < 40; ++i)
        zigzag.push_back({5 + i * 3, 20 + ((i * 7) % 11) * (i % 2 ? 2 : -1)});
    // White counts as 0 and black as 255; one channel is enough for black on white. The sum
    // includes faint edge pixels, while the set holds only those more than half dark.
    const auto inked = [](const QImage &image, int &sum) {
        QSet<QPair<int, int>> dark;
        sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int ink = 255 - qGreen(image.pixel(x, y));
                sum += ink;
                if (ink > 128)
                    dark.insert({x, y});
            }
        return dark;
    };
    QImage fast = White(130, 45);
    {
        QPainter painter(&fast);
        TPainterDC dc(painter);
        dc.Polyline(zigzag.data(), zigzag.size(), kBlack, width);
    }
    QImage pen = White(130, 45);
    {
        QPainter painter(&pen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF line;
        // The half pixel moves the points to pixel centres, where the antialiased reference curve
        // has to run to lie over the thin lines.
        for (const DrawPoint &p : zigzag)
            line << QPointF(p.x + 0.5, p.y + 0.5);
        painter.drawPolyline(line);
    }
    int fastInk = 0, penInk = 0;
    const auto fastDark = inked(fast, fastInk);
    const auto penDark = inked(pen, penInk);
    // The total may differ by less than a fifth. It also limits surplus ink, which the neighbour
    // search below cannot notice because it only starts from the pen's pixels.
    QVERIFY2(std::abs(fastInk - penInk) < penInk / 5,
        qPrintable(QStringLiteral("ink %1 against %2").arg(fastInk).arg(penInk)));
    // Every pixel the pen inks fully lies within a pixel of the thin lines' dark ones.
    for (const auto &[x, y] : penDark) {
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
            for (int dx = -1; dx <= 1 && !near; ++dx)
                near = fastDark.contains({x + dx, y + dy});
        QVERIFY2(near, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    QByteArray svg;
    {
        // Order of declaration matters: at the end of the block the context and the painter go
        // first, which completes the document while the generator and the buffer still exist.
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(130, 45));
        QPainter painter(&generator);
        TPainterDC dc(painter);
        dc.Polyline(zigzag.data(), zigzag.size(), kBlack, width);
    }
    // A single polyline element with the full stroke width shows that the curve was not split into
    // thin lines here.
    QCOMPARE(svg.count("<polyline"), 1);
    QVERIFY(svg.contains(QStringLiteral("stroke-width=\"%1\"").arg(width).toLatin1()));
}

void tst_PainterDC::pictureSizeTakesInEverythingDrawn_data()
{
    QTest::addColumn<std::vector<DrawOp>>("ops");
    QTest::addColumn<QSize>("size");
    // A new window's picture: 500 x 150, the baseline on row 150.
    QTest::newRow("nothing drawn") << std::vector<DrawOp> {} << QSize(500, 150);
    // Row 150 needs a height of 151. The width stays 500 because the end point at x 500 is not
    // drawn.
    QTest::newRow("baseline") << std::vector {Pen(1), Move(0, 150), Line(500, 150)} << QSize(500, 151);
    QTest::newRow("marker right of the end") << std::vector {Pen(1), Move(600, 150), Line(600, 50)} << QSize(601, 151);
    // Ink at negative coordinates does not enlarge the picture, which starts at the origin.
    QTest::newRow("above and left of the origin") << std::vector {Pen(2), Move(0, -5), Line(0, -1)} << QSize(500, 150);
    QTest::newRow("bar on the baseline row") << std::vector {Fill(0, 51, 2, 151, kBlack)} << QSize(500, 151);
}

void tst_PainterDC::pictureSizeTakesInEverythingDrawn()
{
    QFETCH(std::vector<DrawOp>, ops);
    QFETCH(QSize, size);
    QCOMPARE(PictureSize(kNewWindowParam, Recording(ops)), size);
}

void tst_PainterDC::wholePictureOfAnEmptyEngine()
{
    // No trials: only the red marker and axes, on white, baseline included.
    const TPlxData store;
    TRasterViewer viewer(store);
    viewer.SetParam(kNewWindowParam, false);
    const QImage image = PictureToImage(viewer);
    QCOMPARE(image.size(), QSize(500, 151));
    const QColor red(Qt::red), white(Qt::white);
    QCOMPARE(image.pixelColor(0, 150), red); // baseline
    QCOMPARE(image.pixelColor(499, 150), red);
    // Row 51 is sampled because the tick also reaches towards column 0 on row 50 and could hide a
    // missing axis.
    QCOMPARE(image.pixelColor(0, 51), red); // left axis
    QCOMPARE(image.pixelColor(10, 50), red); // full-scale tick, drawn from x 10 towards 0
    QCOMPARE(image.pixelColor(11, 50), white);
    QCOMPARE(image.pixelColor(100, 51), red); // trigger marker
    QCOMPARE(image.pixelColor(101, 51), white);
    QCOMPARE(image.pixelColor(250, 20), white);
    QCOMPARE(viewer.GetTrialNo(), 0u);
}

void tst_PainterDC::cleanup()
{
    CheckNoWindowLeftOpen();
}

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(tst_PainterDC)
#include "tst_painterdc.moc"
