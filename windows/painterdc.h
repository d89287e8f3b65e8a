#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

#include "displaystruct.h"
#include "drawcontext.h"
#include "viewerframe.h"

class QIODevice;
class TRasterViewer;
class TRecordingDC;

// A COLORREF (0x00BBGGRR) as a colour; the top byte is ignored.
QColor ColorFromRef(std::uint32_t colorref);

// The engine's drawing context on a QPainter, with the pixel rules of GDI: a line of a
// width-1 pen covers the pixels from its start up to, not including, its end point; a
// width-2 pen with flat caps also covers the column left of a vertical line (the row above
// a horizontal one). Rectangles fill left..right-1 and top..bottom-1. The painter's state
// is saved on construction and restored on destruction.
class TPainterDC : public TDC
{
public:
    explicit TPainterDC(QPainter &painter);
    ~TPainterDC() override;
    TPainterDC(const TPainterDC &) = delete;
    TPainterDC &operator=(const TPainterDC &) = delete;

    void SelectPen(std::uint32_t color, int width) override;
    void RestorePen() override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void FillRect(int left, int top, int right, int bottom, std::uint32_t color) override;
    void Polyline(const DrawPoint *points, std::size_t count, std::uint32_t color, int width) override;
    void FillPolygon(const DrawPoint *points, std::size_t count, std::uint32_t color, std::uint8_t alpha) override;
    void Text(int x, int y, std::string_view utf8, std::uint32_t color, int size, TextAlign align) override;

private:
    struct Pen {
        QColor Color;
        int Width = 1;
        bool Null = false;
    };
    void Fill(const QRect &r, const QColor &color);
    void Flush();

    QPainter &P;
    Pen Current;
    Pen Original; // the pen RestorePen goes back to
    bool Selected = false;
    QPoint Pos;
    QList<QRect> Batch;
    QColor BatchColor;
};

// The pixels a recording covers; an empty rectangle when it draws nothing.
QRect DrawnBounds(const TRecordingDC &recording);

// The size of the whole picture: Width x Row*5+100, widened to take in everything drawn at
// positive coordinates (the baseline lies on row Row*5+100, a trigger marker may lie right
// of Width); never below 1 x 1.
QSize PictureSize(const DisplayStruct &param, const TRecordingDC &recording);

// Draws the whole picture from (0, 0) onto the painter; no background.
void RenderPicture(TRasterViewer &viewer, QPainter &painter);
void RenderPicture(const TRecordingDC &recording, QPainter &painter);

// The whole picture as an SVG document of `size`, without background.
QByteArray PictureToSvg(const TRecordingDC &recording, QSize size);
QByteArray PictureToSvg(TRasterViewer &viewer);

// The whole picture on white. A null image when one of that size cannot be allocated.
QImage PictureToImage(const TRecordingDC &recording, QSize size);
QImage PictureToImage(TRasterViewer &viewer);

// A viewer's labelled figure on the painter from (0, 0): the labels of `frame` at their size,
// the engine's picture inside them scaled to the frame's box; no background.
void PaintFramedViewer(
    QPainter &painter, TRasterViewer &viewer, const ViewerFrame &frame, const ViewerFrameLabels &labels);

// What `paint` draws on one pdf page of `size` points, written to `out`; false when it cannot be.
bool PaintPdf(QIODevice &out, QSize size, const std::function<void(QPainter &)> &paint);

// What `paint` draws on a picture of `size`, written to `path` as png (on white), svg or pdf (one
// point a pixel) by `format`; false when it cannot be written.
bool SavePainted(const QString &path, const QString &format, QSize size, const std::function<void(QPainter &)> &paint);
