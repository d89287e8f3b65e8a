#include "painterdc.h"

#include <QBuffer>
#include <QPen>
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
    // Consecutive rectangles of one colour go out in one call: one group in an SVG, one
    // pass of the raster engine. Their order among themselves does not matter.
    P.setPen(Qt::NoPen);
    P.setBrush(BatchColor);
    P.drawRects(Batch.constData(), static_cast<int>(Batch.size()));
    Batch.clear();
}

void TPainterDC::LineTo(int x, int y)
{
    const QPoint from = Pos;
    Pos = QPoint(x, y);
    if (Current.Null || from == Pos)
        return;
    const int w = Current.Width;
    const int before = w / 2; // a wide pen reaches this far left of (above) its line
    if (from.x() == x) {
        // Vertical: rows from the start towards the end, the end row left out.
        const int top = y > from.y() ? from.y() : y + 1;
        const int bottom = y > from.y() ? y : from.y() + 1;
        Fill(QRect(QPoint(x - before, top), QPoint(x - before + w - 1, bottom - 1)), Current.Color);
    } else if (from.y() == y) {
        const int left = x > from.x() ? from.x() : x + 1;
        const int right = x > from.x() ? x : from.x() + 1;
        Fill(QRect(QPoint(left, y - before), QPoint(right - 1, y - before + w - 1)), Current.Color);
    } else {
        // The engine draws no slanted lines; through pixel centres with flat caps.
        Flush();
        P.setPen(QPen(Current.Color, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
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

QSize PictureSize(const DisplayStruct &param)
{
    return QSize(std::max(1, PictureWidth(param)), std::max(1, PictureHeight(param)));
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
    return PictureToSvg(recording, PictureSize(viewer.Param()));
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
    return PictureToImage(recording, PictureSize(viewer.Param()));
}
