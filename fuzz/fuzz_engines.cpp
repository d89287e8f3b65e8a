// Drives the viewer engine, the analysis engine and the unit table over a recording the input
// describes (records of any type, channel and unit, times in any order, refreshes and rebuilds
// where it says) and checks what they promise: no rate below 0, no more trials than triggers,
// and what they folded refresh by refresh equal to what a rebuild from the store gives.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "analysis.h"
#include "channelindex.h"
#include "dataproc.h"
#include "engineinput.h"
#include "plxwriter.h"
#include "strobes.h"
#include "unitoverview.h"
#include "viewer.h"

namespace {

using namespace engineinput;

// A finding: libFuzzer keeps the input that reached it.
void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// A tick inside millisecond `ms` at 40 kHz: the store gives it exactly `ms` (as a 32-bit count).
std::uint64_t TickAt(std::int64_t ms)
{
    return static_cast<std::uint64_t>(ms) * 40 + 15;
}

void AppendRecord(std::vector<unsigned char> &out, const Record &r)
{
    switch (r.Kind & 3) {
    case kSpike:
        plxwriter::AppendBlock(out, plxwriter::Spike(TickAt(r.Ms), r.Channel, r.Value));
        break;
    case kSlow:
        plxwriter::AppendBlock(out, plxwriter::Slow(TickAt(r.Ms), 0, 4));
        break;
    default:
        plxwriter::AppendBlock(out, plxwriter::Event(TickAt(r.Ms), r.Channel, r.Value));
    }
}

// A growing file in memory: each Flush writes the new blocks where the end margin was, and a
// new margin after them (the store never reads the last 200 bytes).
class MemoryFile
{
public:
    MemoryFile() : Fd(::memfd_create("plx", MFD_CLOEXEC)) { }
    ~MemoryFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool Open() const { return Fd >= 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(Fd); }
    bool Flush(std::vector<unsigned char> &pending)
    {
        plxwriter::AppendBlock(pending, plxwriter::Slow(0, 0, 92));
        const bool ok = ::ftruncate(Fd, static_cast<off_t>(Written)) == 0
            && ::pwrite(Fd, pending.data(), pending.size(), static_cast<off_t>(Written))
                == static_cast<ssize_t>(pending.size());
        Written += pending.size() - kMargin;
        pending.clear();
        return ok;
    }

private:
    static constexpr std::size_t kMargin = 200;
    int Fd;
    std::size_t Written = 0;
};

bool SameOptional(const std::optional<double> &a, const std::optional<double> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b || (std::isnan(*a) && std::isnan(*b)));
}

bool SameCurve(const std::vector<std::optional<double>> &a, const std::vector<std::optional<double>> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameOptional(a[i], b[i]))
            return false;
    return true;
}

bool NotNegative(const std::optional<double> &v)
{
    return !v || *v >= 0;
}

// How many strobes the records read hold that match (value, mask): a bound on the trials.
std::uint64_t Triggers(const std::vector<TimeStampStruct> &all, std::uint32_t value, std::uint32_t mask)
{
    std::uint64_t n = 0;
    for (const TimeStampStruct &r : all)
        n += IsStrobeMatch(r, value, mask);
    return n;
}

void CheckPicture(TRasterViewer &v, const Decoded &d, const std::vector<TimeStampStruct> &all)
{
    const TRasterPicture &pic = v.Picture();
    const std::uint64_t triggers = Triggers(all, d.Param.Event, d.Param.EventMask);
    Require(v.GetTrialNo() <= triggers);
    Require(pic.Trials <= triggers);
    Require(pic.TriggerTime.size() == pic.Trials);
    if (pic.Width > 0) {
        Require(pic.Trials <= static_cast<std::uint32_t>(d.Param.Row));
        Require(pic.Raster.size() == std::size_t {pic.Trials} * static_cast<std::size_t>(pic.Width));
    }
}

void CheckAnalysis(const AnalysisResult &r, const AnalysisSettings &s, const std::vector<TimeStampStruct> &all)
{
    Require(r.Conditions.size() <= s.Conditions.size());
    for (std::size_t k = 0; k < r.Conditions.size(); ++k) {
        const AnalysisConditionResult &c = r.Conditions[k];
        Require(c.Trials <= Triggers(all, s.Conditions[k].Value, s.Conditions[k].Mask));
        Require(s.LastN == 0 || c.Trials <= s.LastN);
        Require(c.TriggerMs.size() == c.Trials);
        for (const auto *curve : {&c.Mean, &c.Sem, &c.Smoothed, &c.SmoothedSem})
            for (const std::optional<double> &x : *curve)
                Require(NotNegative(x));
        Require(NotNegative(c.BaselineRate) && NotNegative(c.BaselineSd) && NotNegative(c.PeakRate));
        Require(!c.PValue || (*c.PValue >= 0 && *c.PValue <= 1));
    }
}

void CheckTable(const TUnitOverview &o, const AnalysisSettings &s, const std::vector<TimeStampStruct> &all)
{
    std::vector<std::uint64_t> triggers;
    for (const AnalysisCondition &c : s.Conditions)
        triggers.push_back(Triggers(all, c.Value, c.Mask));
    for (const UnitRow &row : o.Rows()) {
        const std::optional<double> rate = o.RateHz(row);
        Require(!rate || (std::isfinite(*rate) && *rate >= 0));
        for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
            const AnalysisSummary &c = row.Conditions[k];
            Require(c.Trials <= triggers[k]);
            Require(NotNegative(c.BaselineRate) && NotNegative(c.PeakRate));
            Require(!c.QValue || (*c.QValue >= 0 && *c.QValue <= 1));
        }
    }
}

void ExpectSamePicture(TRasterViewer &folded, TRasterViewer &rebuilt)
{
    if (folded.ItemCount() >= TRasterViewer::kCapacity || rebuilt.ItemCount() >= TRasterViewer::kCapacity)
        return; // a full buffer keeps the newest items either way, not the same ones
    const TRasterPicture &a = folded.Picture();
    const TRasterPicture &b = rebuilt.Picture();
    Require(a.Width == b.Width && a.Rows == b.Rows && a.Bottom == b.Bottom && a.Trials == b.Trials);
    Require(a.TriggerTime == b.TriggerTime && a.Raster == b.Raster && a.Columns == b.Columns);
    Require(a.Bars.size() == b.Bars.size());
    for (std::size_t i = 0; i < a.Bars.size(); ++i)
        Require(a.Bars[i].Height == b.Bars[i].Height && a.Bars[i].Spikes == b.Bars[i].Spikes);
}

void ExpectSameAnalysis(const AnalysisResult &a, const AnalysisResult &b)
{
    Require(a.TotalRead == b.TotalRead && a.NewestMs == b.NewestMs && a.BinStartsMs == b.BinStartsMs);
    Require(a.Conditions.size() == b.Conditions.size());
    for (std::size_t k = 0; k < a.Conditions.size(); ++k) {
        const AnalysisConditionResult &x = a.Conditions[k];
        const AnalysisConditionResult &y = b.Conditions[k];
        Require(x.Trials == y.Trials && x.TriggerMs == y.TriggerMs);
        Require(SameCurve(x.Mean, y.Mean) && SameCurve(x.Sem, y.Sem) && SameCurve(x.Smoothed, y.Smoothed));
        Require(SameCurve(x.Z, y.Z) && SameOptional(x.BaselineRate, y.BaselineRate));
        Require(SameOptional(x.PeakRate, y.PeakRate) && SameOptional(x.MaxZ, y.MaxZ));
        Require(SameOptional(x.LatencyMs, y.LatencyMs) && SameOptional(x.PValue, y.PValue));
        Require(x.Responsive == y.Responsive && x.Direction == y.Direction);
    }
}

void ExpectSameTable(const TUnitOverview &a, const TUnitOverview &b, bool ordered)
{
    Require(a.Rows().size() == b.Rows().size() && a.TotalRead() == b.TotalRead());
    for (std::size_t r = 0; r < a.Rows().size(); ++r) {
        const UnitRow &x = a.Rows()[r];
        const UnitRow &y = b.Rows()[r];
        Require(x.Unit == y.Unit && x.Spikes == y.Spikes);
        Require(SameOptional(a.RateHz(x), b.RateHz(y)));
        if (!ordered)
            continue;
        Require(x.Best == y.Best && x.Conditions.size() == y.Conditions.size());
        for (std::size_t k = 0; k < x.Conditions.size(); ++k) {
            const AnalysisSummary &p = x.Conditions[k];
            const AnalysisSummary &q = y.Conditions[k];
            Require(p.Trials == q.Trials && SameOptional(p.BaselineRate, q.BaselineRate));
            Require(SameOptional(p.PeakRate, q.PeakRate) && SameOptional(p.MaxZ, q.MaxZ));
            Require(SameOptional(p.PValue, q.PValue) && SameOptional(p.QValue, q.QValue));
            Require(p.Significant == q.Significant);
        }
    }
}

// Every engine checked, and each compared with a new one rebuilt from the store.
void CheckAll(TPlxData &store, const Decoded &d, TRasterViewer &viewer, TAnalysisEngine &analysis, TUnitOverview &table,
    const std::vector<TimeStampStruct> &all)
{
    CheckPicture(viewer, d, all);
    const AnalysisResult folded = analysis.Compute();
    CheckAnalysis(folded, d.Settings, all);
    CheckTable(table, d.Settings, all);

    // A trial's span is the records around its trigger in store order, bounded by the times: the
    // same records however the reads fell only where the times never go down. Elsewhere only
    // the spikes and rates of the table are the same both ways.
    const bool ordered = std::is_sorted(
        all.begin(), all.end(), [](const TimeStampStruct &x, const TimeStampStruct &y) { return x.Time < y.Time; });
    TRasterViewer viewerAgain(store);
    viewerAgain.Set(d.Param, d.Channel, d.Unit);
    viewerAgain.Reconstruct();
    if (ordered)
        ExpectSamePicture(viewer, viewerAgain);
    TAnalysisEngine analysisAgain(store, d.Settings);
    analysisAgain.Rebuild();
    if (ordered)
        ExpectSameAnalysis(folded, analysisAgain.Compute());
    TUnitOverview tableAgain(store);
    tableAgain.SetAnalysis(d.Settings);
    tableAgain.Update();
    ExpectSameTable(table, tableAgain, ordered);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 16384)
        return 0;
    const Decoded d = Decode(data, size);
    MemoryFile file;
    if (!file.Open())
        return 0;
    std::vector<unsigned char> pending;
    plxwriter::AppendFileHeader(pending, plxwriter::MakeHeader(40000));
    if (!file.Flush(pending))
        return 0;

    TPlxData store(file.Path().c_str());
    // The folding engines share an index of the reads, as a session's do; the rebuilt ones
    // they are compared with read every record.
    TChannelIndex index;
    TRasterViewer viewer(store);
    viewer.UseIndex(&index);
    viewer.Set(d.Param, d.Channel, d.Unit);
    TAnalysisEngine analysis(store, d.Settings);
    analysis.UseIndex(&index);
    TUnitOverview table(store);
    table.SetAnalysis(d.Settings);
    std::vector<TimeStampStruct> all; // every record the store has read

    const auto refresh = [&] {
        if (!file.Flush(pending))
            return false;
        for (int step = 0; step < 4; ++step) {
            if (store.Update() == 0)
                break;
            for (std::uint32_t i = store.GetLast(); i < store.GetCurrent(); ++i)
                all.push_back(store[i]);
            for (int more = 0; more < 64; ++more) {
                viewer.Update();
                if (!viewer.IsBehind())
                    break;
            }
            analysis.Update();
            table.Update();
        }
        return true;
    };

    int checks = 3;
    try {
        for (const Record &r : d.Records) {
            AppendRecord(pending, r);
            if ((r.Kind & kRefresh) && !refresh())
                return 0;
            if (r.Kind & kRebuild) {
                viewer.Reconstruct();
                analysis.Rebuild();
            }
            // A few checks on the way; each rebuilds every engine from the whole store.
            if ((r.Kind & (kRefresh | kRebuild)) == (kRefresh | kRebuild) && checks-- > 0)
                CheckAll(store, d, viewer, analysis, table, all);
        }
        if (!refresh())
            return 0;
        CheckAll(store, d, viewer, analysis, table, all);
    } catch (const xmsg &) { }
    return 0;
}
