#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dataproc.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "recordingdc.h"
#include "tempdir.h"
#include "viewer.h"

namespace enginetest {

using ::TempDir;

inline constexpr std::int32_t kAdFrequency = 40000;

// A tick inside millisecond `ms` at 40 kHz (`slot` 0 to 3 for several in one millisecond):
// the store gives it exactly `ms`.
inline std::uint64_t TickAt(std::uint32_t ms, int slot = 1)
{
    return std::uint64_t {ms} * 40 + 5 + 10 * static_cast<std::uint64_t>(slot);
}

// A PLX file that grows while a store follows it. Blocks are collected and go into the file
// at the next Refresh, followed by a 200-byte block that keeps them clear of the end margin
// (the store never reads it; the next Refresh cuts it off again).
class LiveFile
{
public:
    // Follows the file with `store`, or with a store of its own.
    explicit LiveFile(TPlxData *store = nullptr, std::vector<unsigned char> header = {})
        : Own(store ? nullptr : std::make_unique<TPlxData>()), Store(store ? *store : *Own)
    {
        if (header.empty())
            plxwriter::AppendFileHeader(header, plxwriter::MakeHeader(kAdFrequency));
        Path = Dir.File("live.plx");
        AppendTail(header);
        plxwriter::WriteFile(Path, header, true);
        Store.ReadDataFile(Path.c_str());
    }

    void Spike(std::uint32_t ms, std::int16_t channel, std::int16_t unit, int slot = 1)
    {
        plxwriter::AppendBlock(Pending, plxwriter::Spike(TickAt(ms, slot), channel, unit));
    }
    void Strobe(std::uint32_t ms, std::int16_t value)
    {
        plxwriter::AppendBlock(Pending, plxwriter::Event(TickAt(ms), kStrobedChannel, value));
    }
    // An event on another channel and a continuous block: read by the store, never stored.
    void Noise(std::uint32_t ms)
    {
        plxwriter::AppendBlock(Pending, plxwriter::Event(TickAt(ms), 3, 1));
        plxwriter::AppendBlock(Pending, plxwriter::Slow(TickAt(ms), 0, 10));
    }
    void Blocks(const std::vector<unsigned char> &bytes) { Pending.insert(Pending.end(), bytes.begin(), bytes.end()); }

    // Writes the pending blocks and runs one store Update; returns what it stored. Every
    // stored record is also kept in All, the complete list the tests compare with.
    std::uint32_t Refresh()
    {
        Write();
        const std::uint32_t n = Store.Update();
        for (std::uint32_t i = Store.GetLast(); i < Store.GetCurrent(); ++i)
            All.push_back(Store[i]);
        return n;
    }
    // Only writes the pending blocks.
    void Write()
    {
        if (!Pending.empty()) {
            std::filesystem::resize_file(Path, std::filesystem::file_size(Path) - kTailSize);
            AppendTail(Pending);
            plxwriter::WriteFile(Path, Pending, false);
            Pending.clear();
        }
    }

    TempDir Dir;
    std::string Path;
    std::unique_ptr<TPlxData> Own;
    TPlxData &Store;
    std::vector<TimeStampStruct> All;

private:
    std::vector<unsigned char> Pending;
};

// An engine with parameters, channel and unit, rebuilt once from its store.
inline void Configure(TRasterViewer &v, const DisplayStruct &p, int channel, int unit)
{
    v.Set(p, channel, unit);
}

inline DisplayStruct Params(std::uint32_t bin, std::uint32_t hbin, std::uint32_t scale, std::uint32_t center,
    std::int32_t width, std::int32_t row, std::uint32_t event = 0, std::uint32_t mask = 0, std::uint32_t color = 0)
{
    return DisplayStruct {bin, hbin, scale, center, event, mask, width, row, color};
}

inline TRasterPicture Picture(TRasterViewer &v)
{
    TRasterPicture pic;
    v.ComputePicture(pic);
    return pic;
}

inline void ExpectSamePicture(const TRasterPicture &a, const TRasterPicture &b)
{
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.Bottom, b.Bottom);
    EXPECT_EQ(a.Trials, b.Trials);
    EXPECT_EQ(a.TriggerTime, b.TriggerTime);
    EXPECT_EQ(a.Raster, b.Raster);
    EXPECT_EQ(a.Columns, b.Columns);
    ASSERT_EQ(a.Bars.size(), b.Bars.size());
    for (std::size_t i = 0; i < a.Bars.size(); ++i) {
        EXPECT_EQ(a.Bars[i].Height, b.Bars[i].Height) << i;
        EXPECT_EQ(a.Bars[i].Spikes, b.Bars[i].Spikes) << i;
    }
}

inline std::vector<DrawOp> Ops(TRasterViewer &v)
{
    TRecordingDC dc;
    v.Draw(dc);
    return dc.Ops;
}

inline DrawOp Pen(std::uint32_t color, int width)
{
    return {DrawOp::SelectPen, width, 0, 0, 0, color};
}
inline DrawOp Restore()
{
    return {DrawOp::RestorePen};
}
inline DrawOp Move(int x, int y)
{
    return {DrawOp::MoveTo, x, y};
}
inline DrawOp Line(int x, int y)
{
    return {DrawOp::LineTo, x, y};
}
inline DrawOp Fill(int left, int top, int right, int bottom)
{
    return {DrawOp::FillRect, left, top, right, bottom, kBlack};
}
// The trigger marker, the full-scale tick, the left axis and the baseline.
inline std::vector<DrawOp> Axes(int center, int width, int bottom)
{
    return {Pen(kRed, 1), Move(center, bottom), Line(center, bottom - 100), Move(10, bottom - 100),
        Line(0, bottom - 100), Line(0, bottom), Line(width, bottom), Restore()};
}

// ---- What a picture must show, computed from the complete list of records ----

inline bool IsItem(const TimeStampStruct &r, int channel, int unit)
{
    return (r.Type == 1 && r.Channel == channel && r.Unit == unit) || (r.Type == 4 && r.Channel == kStrobedChannel);
}

inline bool IsTriggerOf(const TimeStampStruct &r, const DisplayStruct &p)
{
    if (r.Type != 4 || r.Channel != kStrobedChannel)
        return false;
    const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(r.Unit));
    return ((value ^ p.Event) & ~p.EventMask) == 0;
}

struct ExpectedTrial {
    std::uint32_t Time;
    std::vector<std::uint32_t> Raster;
    std::size_t ItemsSince; // items later than Time - L1: what the buffer must hold for it
};

// The raster row of the trigger at record `t`: a record after it lies in bin
// CenterPos + (Time - T) / Bin, one before it in CenterPos - 1 - (T - Time) / Bin.
inline std::vector<std::uint32_t> RasterOf(
    const std::vector<TimeStampStruct> &all, std::size_t t, const DisplayStruct &p, int channel, int unit)
{
    const std::uint64_t width = static_cast<std::uint64_t>(p.Width);
    std::vector<std::uint32_t> row(width, 0);
    const std::uint32_t tt = all[t].Time;
    const std::uint64_t before = std::uint64_t {p.Bin} * p.CenterPos; // ms of bins before the trigger
    const std::uint64_t after = width > p.CenterPos ? (width - p.CenterPos) * p.Bin : 0;
    const std::uint64_t from = tt >= before ? tt - before : 0;
    auto j = static_cast<std::size_t>(std::partition_point(all.begin(), all.end(), [&](const TimeStampStruct &r) {
        return r.Time < from;
    }) - all.begin());
    for (; j < all.size(); ++j) {
        const TimeStampStruct &r = all[j];
        if (j > t && std::uint64_t {r.Time} - tt >= after)
            break;
        if (!IsItem(r, channel, unit))
            continue;
        std::uint64_t x;
        if (j >= t) {
            x = p.CenterPos + (r.Time - tt) / p.Bin;
        } else {
            const std::uint64_t d = (tt - r.Time) / p.Bin;
            if (d >= p.CenterPos)
                continue;
            x = p.CenterPos - 1 - d;
        }
        if (x >= width)
            continue;
        if (r.Type == 1)
            ++row[x];
        else
            row[x] |= 0x80000000u;
    }
    return row;
}

// The newest Row trials, newest first.
inline std::vector<ExpectedTrial> Expected(
    const std::vector<TimeStampStruct> &all, const DisplayStruct &p, int channel, int unit)
{
    std::vector<std::size_t> itemsBefore(all.size() + 1, 0);
    for (std::size_t j = 0; j < all.size(); ++j)
        itemsBefore[j + 1] = itemsBefore[j] + (IsItem(all[j], channel, unit) ? 1 : 0);
    const std::uint64_t l1 = std::uint64_t {p.Bin} * p.CenterPos;
    std::vector<ExpectedTrial> trials;
    for (std::size_t i = all.size(); i-- > 0 && trials.size() < static_cast<std::size_t>(p.Row);) {
        if (!IsTriggerOf(all[i], p))
            continue;
        const std::uint32_t t = all[i].Time;
        const auto since
            = static_cast<std::size_t>(std::partition_point(all.begin(), all.end(), [&](const TimeStampStruct &r) {
                  return std::uint64_t {r.Time} + l1 <= t;
              }) - all.begin());
        trials.push_back({t, RasterOf(all, i, p, channel, unit), itemsBefore[all.size()] - itemsBefore[since]});
    }
    return trials;
}

} // namespace enginetest
