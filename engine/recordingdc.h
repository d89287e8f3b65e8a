#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawcontext.h"

// One drawing operation, as a recording context keeps it.
struct DrawOp {
    enum Kind : std::uint8_t { SelectPen, RestorePen, MoveTo, LineTo, FillRect, Polyline, FillPolygon, Text };
    Kind kind;
    // point (a, b); rectangle (a, b)-(c, d); pen width in a. Polyline, FillPolygon: the first
    // point in Points at a, b points, width or alpha in c. Text: anchor (a, b), size c, align d,
    // the text in Texts at e.
    int a = 0, b = 0, c = 0, d = 0;
    std::uint32_t color = 0;
    int e = 0;

    bool operator==(const DrawOp &) const = default;
};

// Keeps the operations in order: the tests read them, and the clipboard and the exporters
// replay them onto a real surface.
class TRecordingDC : public TDC
{
public:
    void SelectPen(std::uint32_t color, int width) override
    {
        Ops.push_back({DrawOp::SelectPen, width, 0, 0, 0, color});
    }
    void RestorePen() override { Ops.push_back({DrawOp::RestorePen}); }
    void MoveTo(int x, int y) override { Ops.push_back({DrawOp::MoveTo, x, y}); }
    void LineTo(int x, int y) override { Ops.push_back({DrawOp::LineTo, x, y}); }
    void FillRect(int left, int top, int right, int bottom, std::uint32_t color) override
    {
        Ops.push_back({DrawOp::FillRect, left, top, right, bottom, color});
    }
    void Polyline(const DrawPoint *points, std::size_t count, std::uint32_t color, int width) override
    {
        Ops.push_back({DrawOp::Polyline, static_cast<int>(Points.size()), static_cast<int>(count), width, 0, color});
        Points.insert(Points.end(), points, points + count);
    }
    void FillPolygon(const DrawPoint *points, std::size_t count, std::uint32_t color, std::uint8_t alpha) override
    {
        Ops.push_back({DrawOp::FillPolygon, static_cast<int>(Points.size()), static_cast<int>(count), alpha, 0, color});
        Points.insert(Points.end(), points, points + count);
    }
    void Text(int x, int y, std::string_view utf8, std::uint32_t color, int size, TextAlign align) override
    {
        Ops.push_back({DrawOp::Text, x, y, size, static_cast<int>(align), color, static_cast<int>(Texts.size())});
        Texts.emplace_back(utf8);
    }

    // The points of a Polyline or FillPolygon operation.
    const DrawPoint *PointsOf(const DrawOp &op) const { return Points.data() + op.a; }

    void Replay(TDC &target) const
    {
        for (const DrawOp &op : Ops) {
            switch (op.kind) {
            case DrawOp::SelectPen:
                target.SelectPen(op.color, op.a);
                break;
            case DrawOp::RestorePen:
                target.RestorePen();
                break;
            case DrawOp::MoveTo:
                target.MoveTo(op.a, op.b);
                break;
            case DrawOp::LineTo:
                target.LineTo(op.a, op.b);
                break;
            case DrawOp::FillRect:
                target.FillRect(op.a, op.b, op.c, op.d, op.color);
                break;
            case DrawOp::Polyline:
                target.Polyline(PointsOf(op), static_cast<std::size_t>(op.b), op.color, op.c);
                break;
            case DrawOp::FillPolygon:
                target.FillPolygon(
                    PointsOf(op), static_cast<std::size_t>(op.b), op.color, static_cast<std::uint8_t>(op.c));
                break;
            case DrawOp::Text:
                target.Text(
                    op.a, op.b, Texts[static_cast<std::size_t>(op.e)], op.color, op.c, static_cast<TextAlign>(op.d));
                break;
            }
        }
    }

    std::vector<DrawOp> Ops;
    std::vector<DrawPoint> Points;
    std::vector<std::string> Texts;
};
