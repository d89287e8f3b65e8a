#pragma once

#include <cstdint>
#include <vector>

#include "drawcontext.h"

// One drawing operation, as a recording context keeps it.
struct DrawOp {
    enum Kind : std::uint8_t { SelectPen, RestorePen, MoveTo, LineTo, FillRect };
    Kind kind;
    int a = 0, b = 0, c = 0, d = 0; // point (a, b); rectangle (a, b)-(c, d); pen width in a
    std::uint32_t color = 0;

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
            }
        }
    }

    std::vector<DrawOp> Ops;
};
