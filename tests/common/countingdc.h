#pragma once

#include <cstdint>

#include "drawcontext.h"

// A drawing context that only counts its operations: the engine's own cost, or its
// allocations, without those of a real surface or a recording.
class TCountingDC : public TDC
{
public:
    void SelectPen(std::uint32_t, int) override { ++Ops; }
    void RestorePen() override { ++Ops; }
    void MoveTo(int, int) override { ++Ops; }
    void LineTo(int, int) override { ++Ops; }
    void FillRect(int, int, int, int, std::uint32_t) override { ++Ops; }
    void Polyline(const DrawPoint *, std::size_t, std::uint32_t, int) override { ++Ops; }
    void FillPolygon(const DrawPoint *, std::size_t, std::uint32_t, std::uint8_t) override { ++Ops; }
    void Text(int, int, std::string_view, std::uint32_t, int, TextAlign) override { ++Ops; }
    std::uint64_t Ops = 0;
};
