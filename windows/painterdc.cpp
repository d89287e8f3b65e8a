#include "painterdc.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPen>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>

#include "recordingdc.h"
#include "viewer.h"

QColor ColorFromRef(std::uint32_t colorref)
{
    return QColor(static_cast<int>(colorref & 0xFFu), static_cast<int>((colorref >> 8) & 0xFFu),
        static_cast<int>((colorref >> 16) & 0xFFu));
}

TPainterDC::TPainterDC(QPainter &painter) : P(painter)
{
    P.save();
    const QPen pen = P.pen();
    Original.Color = pen.color();
    Original.Width = std::max(1, pen.width());
    Original.Null = pen.style() == Qt::NoPen;
    Current = Original;
}

TPainterDC::~TPainterDC()
{
    Flush();
    P.restore();
}

void TPainterDC::SelectPen(std::uint32_t color, int width)
{
    Current.Color = ColorFromRef(color);
    Current.Width = std::max(1, width); // GDI draws a width of 0 as 1
    Current.Null = false;
    Selected = true;
}

void TPainterDC::RestorePen()
{
    if (Selected)
        Current = Original;
    Selected = false;
}

void TPainterDC::MoveTo(int x, int y)
{
    Pos = QPoint(x, y);
}

void TPainterDC::Fill(const QRect &r, const QColor &color)
{
    if (r.isEmpty())
        return;
    if (color != BatchColor)
        Flush();
    BatchColor = color;
    Batch.push_back(r);
}

void TPainterDC::Flush()
{
    if (Batch.isEmpty())
        return;
    // Consecutive rectangles of one colour go out in one call, which an SVG writes as one
    // group: a quarter of the size and time of one group per tick. Their order among
    // themselves does not matter.
    P.setPen(Qt::NoPen);
    P.setBrush(BatchColor);
    P.drawRects(Batch.constData(), static_cast<int>(Batch.size()));
    Batch.clear();
}

namespace {

// The pixels a GDI pen of width `w` covers from `from` up to, not including, `to`, for a
// line along a row or a column; for a slanted line its bounding box.
QRect LineCover(const QPoint &from, const QPoint &to, int w)
{
    const int before = w / 2; // a wide pen reaches this far left of (above) its line
    if (from.x() == to.x()) {
        const int top = to.y() > from.y() ? from.y() : to.y() + 1;
        const int bottom = to.y() > from.y() ? to.y() : from.y() + 1;
        return QRect(QPoint(to.x() - before, top), QPoint(to.x() - before + w - 1, bottom - 1));
    }
    if (from.y() == to.y()) {
        const int left = to.x() > from.x() ? from.x() : to.x() + 1;
        const int right = to.x() > from.x() ? to.x() : from.x() + 1;
        return QRect(QPoint(left, to.y() - before), QPoint(right - 1, to.y() - before + w - 1));
    }
    return QRect(from, to).normalized().adjusted(-before, -before, w - before, w - before);
}

bool Straight(const QPoint &from, const QPoint &to)
{
    return from.x() == to.x() || from.y() == to.y();
}

} // namespace

void TPainterDC::LineTo(int x, int y)
{
    const QPoint from = Pos;
    Pos = QPoint(x, y);
    if (Current.Null || from == Pos)
        return;
    if (Straight(from, Pos)) {
        Fill(LineCover(from, Pos, Current.Width), Current.Color);
    } else {
        // The engine draws no slanted lines; through pixel centres with flat caps.
        Flush();
        P.setPen(QPen(Current.Color, Current.Width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        P.setBrush(Qt::NoBrush);
        P.drawLine(QPointF(from) + QPointF(0.5, 0.5), QPointF(Pos) + QPointF(0.5, 0.5));
    }
}

void TPainterDC::FillRect(int left, int top, int right, int bottom, std::uint32_t color)
{
    if (right <= left || bottom <= top)
        return;
    Fill(QRect(left, top, right - left, bottom - top), ColorFromRef(color));
}

namespace {

QPolygonF Centred(const DrawPoint *points, std::size_t count)
{
    // Through pixel centres, as the slanted lines above.
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        poly.append(QPointF(points[i].x + 0.5, points[i].y + 0.5));
    return poly;
}

} // namespace

void TPainterDC::Polyline(const DrawPoint *points, std::size_t count, std::uint32_t color, int width)
{
    if (count < 2)
        return;
    Flush();
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    P.setBrush(Qt::NoBrush);
    const QPolygonF line = Centred(points, count);
    if (width > 1 && P.paintEngine() && P.paintEngine()->type() == QPaintEngine::Raster) {
        // On pixels, a wide antialiased stroke costs about twenty times the thin one: its outline
        // and round joins are filled as a path. The thin line drawn again a little to the right
        // and below looks the same and keeps live analysis windows cheap to repaint. Vector
        // output (SVG, PDF) keeps the true pen.
        P.setPen(QPen(ColorFromRef(color), 1));
        P.drawPolyline(line);
        if (width == 2) {
            P.drawPolyline(line.translated(0.7, 0));
            P.drawPolyline(line.translated(0, 0.7));
        } else {
            for (int d = 1; d <= (width - 1) / 2; ++d)
                for (const QPointF off : {QPointF(d, 0), QPointF(-d, 0), QPointF(0, d), QPointF(0, -d)})
                    P.drawPolyline(line.translated(off));
        }
    } else {
        P.setPen(QPen(ColorFromRef(color), std::max(1, width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        P.drawPolyline(line);
    }
    P.restore();
}

void TPainterDC::FillPolygon(const DrawPoint *points, std::size_t count, std::uint32_t color, std::uint8_t alpha)
{
    if (count < 3 || alpha == 0)
        return;
    Flush();
    P.save();
    // A translucent area (an analysis curve's band) is filled without antialiasing on pixels:
    // about six times cheaper, and the edge of a faint band shows no steps worth that.
    const bool raster = P.paintEngine() && P.paintEngine()->type() == QPaintEngine::Raster;
    P.setRenderHint(QPainter::Antialiasing, alpha == 255 || !raster);
    QColor c = ColorFromRef(color);
    c.setAlpha(alpha);
    P.setPen(Qt::NoPen);
    P.setBrush(c);
    P.drawPolygon(Centred(points, count));
    P.restore();
}

void TPainterDC::Text(int x, int y, std::string_view utf8, std::uint32_t color, int size, TextAlign align)
{
    if (utf8.empty() || size <= 0)
        return;
    Flush();
    P.save();
    QFont font = P.font();
    font.setPixelSize(size);
    P.setFont(font);
    P.setPen(ColorFromRef(color));
    // A box wide enough for any line, anchored as asked; the painter places the text in it.
    const int span = 4096, h = size * 2;
    QRect box(x, y - h / 2, span, h);
    Qt::Alignment flags = Qt::AlignVCenter;
    switch (align) {
    case TextAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case TextAlign::Center:
        box.moveLeft(x - span / 2);
        flags |= Qt::AlignHCenter;
        break;
    case TextAlign::Right:
        box.moveLeft(x - span);
        flags |= Qt::AlignRight;
        break;
    }
    P.drawText(box, static_cast<int>(flags) | Qt::TextSingleLine,
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    P.restore();
}

QRect DrawnBounds(const TRecordingDC &recording)
{
    QRect bounds;
    QPoint pos;
    int width = 1;
    bool pen = false; // lines before the first pen use the surface's own pen
    for (const DrawOp &op : recording.Ops) {
        switch (op.kind) {
        case DrawOp::SelectPen:
            width = std::max(1, op.a);
            pen = true;
            break;
        case DrawOp::RestorePen:
            width = 1;
            pen = false;
            break;
        case DrawOp::MoveTo:
            pos = QPoint(op.a, op.b);
            break;
        case DrawOp::LineTo: {
            const QPoint to(op.a, op.b);
            if (to != pos)
                bounds |= LineCover(pos, to, pen ? width : 1);
            pos = to;
            break;
        }
        case DrawOp::FillRect:
            if (op.c > op.a && op.d > op.b)
                bounds |= QRect(op.a, op.b, op.c - op.a, op.d - op.b);
            break;
        case DrawOp::Polyline:
        case DrawOp::FillPolygon:
            for (int k = 0; k < op.b; ++k) {
                const DrawPoint &p = recording.PointsOf(op)[k];
                bounds |= QRect(p.x, p.y, 1, 1);
            }
            break;
        case DrawOp::Text: // its extent is the surface's to know; the analysis picture has its own size
            break;
        }
    }
    return bounds;
}

QSize PictureSize(const DisplayStruct &param, const TRecordingDC &recording)
{
    const QRect drawn = DrawnBounds(recording);
    int w = std::max(1, PictureWidth(param));
    int h = std::max(1, PictureHeight(param));
    if (drawn.isValid()) {
        w = std::max(w, drawn.right() + 1);
        h = std::max(h, drawn.bottom() + 1);
    }
    return QSize(w, h);
}

void RenderPicture(TRasterViewer &viewer, QPainter &painter)
{
    TPainterDC dc(painter);
    viewer.Draw(dc);
}

void RenderPicture(const TRecordingDC &recording, QPainter &painter)
{
    TPainterDC dc(painter);
    recording.Replay(dc);
}

QByteArray PictureToSvg(const TRecordingDC &recording, QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Rasterscope"));
    {
        QPainter painter(&generator);
        RenderPicture(recording, painter);
    }
    return bytes;
}

QByteArray PictureToSvg(TRasterViewer &viewer)
{
    TRecordingDC recording;
    viewer.Draw(recording);
    return PictureToSvg(recording, PictureSize(viewer.Param(), recording));
}

QImage PictureToImage(const TRecordingDC &recording, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderPicture(recording, painter);
    return image;
}

QImage PictureToImage(TRasterViewer &viewer)
{
    TRecordingDC recording;
    viewer.Draw(recording);
    return PictureToImage(recording, PictureSize(viewer.Param(), recording));
}

void PaintFramedViewer(
    QPainter &painter, TRasterViewer &viewer, const ViewerFrame &frame, const ViewerFrameLabels &labels)
{
    {
        TPainterDC dc(painter);
        DrawViewerFrame(dc, frame, viewer.Picture(), viewer.Param(), viewer.GetChannel(), viewer.GetUnit(), labels);
    }
    painter.save();
    painter.translate(frame.Left, frame.Top);
    painter.scale(frame.XScale(), frame.YScale());
    RenderPicture(viewer, painter);
    painter.restore();
}

bool SavePainted(const QString &path, const QString &format, QSize size, const std::function<void(QPainter &)> &paint)
{
    if (format == QLatin1String("png")) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            return false;
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paint(painter);
        }
        return image.save(path, "PNG");
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (format == QLatin1String("svg")) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(QStringLiteral("Rasterscope"));
        QPainter painter;
        if (!painter.begin(&generator))
            return false;
        paint(painter);
        return painter.end() && file.flush();
    }
    return PaintPdf(file, size, paint) && file.flush();
}

bool PaintPdf(QIODevice &out, QSize size, const std::function<void(QPainter &)> &paint)
{
    QPdfWriter pdf(&out);
    pdf.setResolution(72);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    paint(painter);
    return painter.end();
}
