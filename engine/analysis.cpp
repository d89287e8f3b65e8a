#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channelindex.h"
#include "dataproc.h"
#include "records.h"
#include "strobes.h"

using namespace analysis_limits;

std::string LimitText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string t(buf);
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

std::string RangeText(AnalysisField field)
{
    const AnalysisFieldEntry &l = LimitOf(field);
    return LimitText(l.Min) + " to " + LimitText(l.Max) + l.Unit;
}

std::string KeywordOf(const std::string &option)
{
    std::string keyword = option.substr(option.find_first_not_of('-'));
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    return keyword;
}

void SetSpan(AnalysisSettings &s, const AnalysisSpan &span, std::int32_t lo, std::int32_t hi)
{
    s.*span.From = std::nullopt;
    s.*span.To = std::nullopt;
    const bool loDefault = lo == (s.*span.Lo)(), hiDefault = hi == (s.*span.Hi)();
    if (span.Together ? !(loDefault && hiDefault) : !loDefault)
        s.*span.From = lo;
    if (span.Together ? !(loDefault && hiDefault) : !hiDefault)
        s.*span.To = hi;
}

std::optional<AnalysisProblem> ValidateAnalysis(const AnalysisSettings &s, AnalysisScope scope)
{
    using F = AnalysisField;
    const auto outside = [](F f, double v) { return !(v >= LimitOf(f).Min && v <= LimitOf(f).Max); };
    const auto problem = [](F f, std::string what) { return AnalysisProblem {f, std::move(what)}; };
    const bool oneUnit = scope == AnalysisScope::OneUnit;
    if (outside(F::Conditions, static_cast<double>(s.Conditions.size())))
        return problem(F::Conditions, RangeText(F::Conditions) + " conditions");
    if (oneUnit && outside(F::Channel, s.Channel))
        return problem(F::Channel, RangeText(F::Channel));
    if (oneUnit && outside(F::Unit, s.Unit))
        return problem(F::Unit, RangeText(F::Unit));
    if (outside(F::Bin, s.Bin))
        return problem(F::Bin, RangeText(F::Bin));
    if (outside(F::Pre, s.Pre) || s.Pre % s.Bin != 0)
        return problem(F::Pre, RangeText(F::Pre) + ", a whole multiple of the bin");
    if (outside(F::Post, s.Post) || s.Post % s.Bin != 0)
        return problem(F::Post, RangeText(F::Post) + ", a whole multiple of the bin");
    if (s.Bins() > kMaxBins)
        return problem(F::Bin, "at most " + std::to_string(kMaxBins) + " bins from pre to post");
    if (outside(F::Smooth, s.Smooth))
        return problem(F::Smooth, RangeText(F::Smooth));
    const std::int32_t b0 = s.B0(), b1 = s.B1();
    // Without pre the default span is empty: the baseline's numbers are then null, not an error.
    const bool emptyDefault = !s.BaselineFrom && !s.BaselineTo && s.Pre == 0;
    if ((b0 >= b1 && !emptyDefault) || b0 < -static_cast<std::int32_t>(s.Pre) || b1 > static_cast<std::int32_t>(s.Post))
        return problem(F::Baseline, "b0 below b1, both from -pre to post");
    if (outside(F::ZThreshold, s.ZThreshold))
        return problem(F::ZThreshold, RangeText(F::ZThreshold));
    if (outside(F::ZBins, s.ZBins))
        return problem(F::ZBins, RangeText(F::ZBins));
    if (outside(F::LastN, s.LastN))
        return problem(F::LastN, RangeText(F::LastN));
    for (const auto &[f, filter] : {std::pair {F::Require, &s.Require}, std::pair {F::Exclude, &s.Exclude}})
        if (*filter && (outside(f, (*filter)->From) || outside(f, (*filter)->To) || (*filter)->From > (*filter)->To))
            return problem(
                f, "a span A:B with " + LimitText(LimitOf(f).Min) + " <= A <= B <= " + LimitText(LimitOf(f).Max));
    const std::int32_t r0 = s.R0(), r1 = s.R1();
    if (r0 < 0 || r0 >= r1 || r1 > static_cast<std::int32_t>(s.Post) || outside(F::Response, r1 - r0))
        return problem(
            F::Response, "R0:R1 with 0 <= R0 < R1 <= post and R1 - R0 <= " + LimitText(LimitOf(F::Response).Max));
    if (outside(F::Alpha, s.Alpha))
        return problem(F::Alpha, RangeText(F::Alpha));
    return std::nullopt;
}

void TAnalysisEngine::Tally::Clear()
{
    for (const std::uint32_t cell : Touched)
        Count[cell] = 0;
    Touched.clear();
    for (const std::uint32_t slot : Slots)
        Resp[slot] = Base[slot] = 0;
    Slots.clear();
    Ms.clear();
}

TAnalysisEngine::TAnalysisEngine(const TPlxData &store, AnalysisSettings settings, AnalysisScope scope)
    : Store(&store), Set(std::move(settings)), Within(scope), Valid(!ValidateAnalysis(Set, scope)),
      Recording(store.Generation())
{
    if (!Valid)
        return;
    Nb = Set.Bins();
    // Every unit's batch holds every unit's bins per trial: fewer trials per pass keep it small.
    BatchSize = Within == AnalysisScope::OneUnit ? 64 : 16;
    Batch.reserve(BatchSize);
    BatchTally.resize(BatchSize);
    Conds.resize(Set.Conditions.size());
    for (Condition &c : Conds)
        if (Set.LastN > 0)
            c.Trials.reserve(Set.LastN);
    Testing = Set.B1() > Set.B0();
    if (Testing) {
        RespLo = Set.Pre + static_cast<std::uint32_t>(Set.R0());
        RespLen = static_cast<std::uint32_t>(Set.R1() - Set.R0());
        BaseLo = static_cast<std::uint32_t>(static_cast<std::int32_t>(Set.Pre) + Set.B0());
        BaseLen = static_cast<std::uint32_t>(Set.B1() - Set.B0());
    }
    OffsetCode.resize(std::size_t {Set.Pre} + Set.Post);
    for (std::uint32_t o = 0; o < OffsetCode.size(); ++o) {
        std::uint32_t code = o / Set.Bin << kCodeShift;
        // Unsigned differences: an offset before a span's start wraps far past its length.
        if (Testing && o - RespLo < RespLen)
            code |= kInResp;
        if (Testing && o - BaseLo < BaseLen)
            code |= kInBase;
        OffsetCode[o] = code;
    }
    if (Within == AnalysisScope::OneUnit)
        AddSlot({static_cast<std::int16_t>(Set.Channel), static_cast<std::int16_t>(Set.Unit)});

    const std::int64_t reach
        = Set.Smooth == 0 ? 0 : std::min<std::int64_t>(3 * Set.Smooth / Set.Bin, std::int64_t {Nb} - 1);
    Weight.resize(static_cast<std::size_t>(reach) + 1);
    const double two = 2.0 * static_cast<double>(Set.Smooth) * static_cast<double>(Set.Smooth);
    for (std::int64_t d = 0; d <= reach; ++d) {
        const double x = static_cast<double>(d) * static_cast<double>(Set.Bin);
        Weight[static_cast<std::size_t>(d)] = std::exp(-(x * x) / two);
    }
    MeanScratch.resize(Nb);
    SmoothScratch.resize(Nb);
    ZScratch.resize(Nb);
}

TAnalysisEngine::~TAnalysisEngine() = default;

void TAnalysisEngine::AddSlot(UnitKey unit)
{
    Keys.push_back(unit);
    if (Keys.size() <= Stride)
        return;
    // Cells lie bin by bin, each bin holding every slot, so that the spikes of one moment, whatever
    // their unit, fall close together. The row doubles when it is full; what is counted moves.
    const std::uint32_t old = Stride;
    Stride = std::max<std::uint32_t>(Stride == 0 ? 1 : 2 * Stride, Within == AnalysisScope::OneUnit ? 1 : 64);
    const std::size_t cells = std::size_t {Nb} * Stride;
    const auto move = [&](auto &v) {
        std::remove_reference_t<decltype(v)> grown(cells, 0);
        for (std::uint32_t j = 0; j < Nb && old > 0; ++j)
            std::copy_n(v.begin() + std::ptrdiff_t {j} * old, old, grown.begin() + std::ptrdiff_t {j} * Stride);
        v.swap(grown);
    };
    for (Condition &c : Conds) {
        move(c.Sum);
        move(c.SumSq);
    }
    for (Condition &c : Conds) {
        // Sized once, so that a refresh allocates only when differences of a new size outgrow it.
        c.Diffs.resize(Stride);
        c.Live.resize(Stride);
        if (Testing) {
            // Slot by slot, so that a slot's milliseconds lie together and growing keeps them.
            c.BaseSpikes.resize(Stride, 0);
            c.Pooled.resize(std::size_t {Stride} * RespLen, 0);
        }
        for (std::vector<SignedRankGroup> &d : c.Diffs)
            if (d.capacity() == 0)
                d.reserve(
                    Set.LastN > 0 ? std::min<std::uint32_t>(Set.LastN + 1, 256) : 64); // a trial comes before one goes
    }
    const auto moveTally = [&](Tally &t) {
        move(t.Count);
        for (std::uint32_t &cell : t.Touched)
            cell = cell / old * Stride + cell % old;
        t.Touched.reserve(cells);
        t.Resp.resize(Stride, 0);
        t.Base.resize(Stride, 0);
        t.Slots.reserve(Stride);
        if (t.Ms.capacity() < RespLen)
            t.Ms.reserve(RespLen);
    };
    moveTally(Now);
    moveTally(Old);
    for (Tally &t : BatchTally)
        moveTally(t);
}

// The slot a record's spike counts in, or -1. Called for every record of every window: the
// index answers all but a unit's first spike.
inline std::int32_t TAnalysisEngine::SlotFor(const TimeStampStruct &r)
{
    if (Within == AnalysisScope::OneUnit)
        return IsSpikeOf(r, Set.Channel, Set.Unit) ? 0 : -1;
    if (r.Type != kSpikeRecord)
        return -1;
    if (const std::int32_t slot = Slots.Find(r.Channel, r.Unit); slot >= 0)
        return slot;
    return NewSlotFor(r);
}

// A unit met for the first time.
std::int32_t TAnalysisEngine::NewSlotFor(const TimeStampStruct &r)
{
    const UnitKey key {r.Channel, r.Unit};
    const auto slot = static_cast<std::int32_t>(Keys.size());
    AddSlot(key);
    Slots.Set(key, slot);
    return slot;
}

std::optional<std::size_t> TAnalysisEngine::SlotOf(UnitKey unit) const
{
    if (Within == AnalysisScope::AllUnits) {
        const std::int32_t slot = Slots.Find(unit);
        return slot >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(slot)) : std::nullopt;
    }
    for (std::size_t slot = 0; slot < Keys.size(); ++slot)
        if (Keys[slot] == unit)
            return slot;
    return std::nullopt;
}

// The live test keeps its trials when only the last N are counted afresh (a trial that left
// them could not be read again): it has had each of them once already.
void TAnalysisEngine::Reset(bool keepLive)
{
    Stale = false;
    Pending = 0;
    Newest.reset();
    Batch.clear();
    ++Changes;
    for (Condition &c : Conds) {
        std::fill(c.Sum.begin(), c.Sum.end(), 0);
        std::fill(c.SumSq.begin(), c.SumSq.end(), 0);
        c.N = 0;
        ++c.Changes;
        c.Trials.clear();
        c.Head = 0;
        for (std::vector<SignedRankGroup> &d : c.Diffs)
            d.clear();
        std::fill(c.BaseSpikes.begin(), c.BaseSpikes.end(), 0);
        std::fill(c.Pooled.begin(), c.Pooled.end(), 0);
        if (!keepLive) {
            std::fill(c.Live.begin(), c.Live.end(), LiveTestState {});
            c.LiveN = 0;
            c.LiveNext = 0;
        }
    }
}

// A strobe other than the trigger's own record, matching the filter, in [T + From, T + To].
bool TAnalysisEngine::Passes(TStoreRecords &rec, std::uint32_t i, std::uint32_t total, const AnalysisFilter &f)
{
    if (!rec.CanRead(i))
        return false;
    const std::int64_t t = rec(i).Time;
    const std::int64_t lo = t + f.From, hi = t + f.To;
    for (std::uint32_t s = i; s-- > 0 && rec.CanRead(s);) {
        const TimeStampStruct r = rec(s);
        if (r.Time < lo)
            break;
        if (r.Time <= hi && IsStrobeMatch(r, f.Value, f.Mask))
            return true;
    }
    for (std::uint32_t s = i + 1; s < total; ++s) {
        const TimeStampStruct r = rec(s);
        if (r.Time > hi)
            break;
        if (r.Time >= lo && IsStrobeMatch(r, f.Value, f.Mask))
            return true;
    }
    return false;
}

// The spikes in the window of the trigger at record i, by slot and bin, into an empty tally. The
// records before it lie in the store already (from the cache file where the recent buffer has
// dropped them); false, with the tally empty, when they cannot be read.
bool TAnalysisEngine::CountWindow(TStoreRecords &rec, std::uint32_t i, std::uint32_t total, Tally &tally)
{
    if (!rec.CanRead(i))
        return false;
    const std::uint32_t t = rec(i).Time;
    const std::uint32_t lo = t - Set.Pre; // trials before Pre are never counted
    const std::uint64_t hi = std::uint64_t {t} + Set.Post;
    for (std::uint32_t s = i; s-- > 0;) {
        if (!rec.CanRead(s)) {
            tally.Clear();
            return false;
        }
        const TimeStampStruct r = rec(s);
        if (r.Time < lo)
            break;
        if (const std::int32_t slot = SlotFor(r); slot >= 0)
            Count(tally, r.Time - lo, static_cast<std::uint32_t>(slot));
    }
    for (std::uint32_t s = i + 1; s < total; ++s) {
        const TimeStampStruct r = rec(s);
        if (r.Time >= hi)
            break;
        if (const std::int32_t slot = SlotFor(r); slot >= 0)
            Count(tally, r.Time - lo, static_cast<std::uint32_t>(slot));
    }
    return true;
}

// A spike `offset` ms into a trial's window: its bin, and the response test's spans it lies in.
[[gnu::always_inline]] inline void TAnalysisEngine::Count(Tally &tally, std::uint32_t offset, std::uint32_t slot)
{
    // A spike stored out of time order may lie before the window of a trial it is offered to
    // (the offset has wrapped) or past it: it is not in that trial.
    if (offset >= OffsetCode.size())
        return;
    const std::uint32_t code = OffsetCode[offset];
    tally.Hit((code >> kCodeShift) * Stride + slot);
    if ((code & (kInResp | kInBase)) == 0)
        return;
    const std::uint32_t inResp = code & kInResp;
    const std::uint32_t inBase = (code & kInBase) != 0 ? 1 : 0;
    if (tally.Resp[slot] == 0 && tally.Base[slot] == 0)
        tally.Slots.push_back(slot);
    tally.Resp[slot] += inResp;
    tally.Base[slot] += inBase;
    if (inResp != 0)
        tally.Ms.push_back(slot * RespLen + offset - RespLo);
}

void TAnalysisEngine::Accumulate(Condition &c, const Tally &t, bool add)
{
    ++c.Changes;
    for (const std::uint32_t cell : t.Touched) {
        const std::uint64_t n = t.Count[cell];
        if (add) {
            c.Sum[cell] += n;
            c.SumSq[cell] += n * n;
        } else {
            c.Sum[cell] -= n;
            c.SumSq[cell] -= n * n;
        }
    }
    if (add)
        ++c.N;
    else
        --c.N;
    ++Changes;
    if (!Testing)
        return;
    for (const std::uint32_t slot : t.Slots) {
        std::vector<SignedRankGroup> &diffs = c.Diffs[slot];
        if (add) {
            AddDifference(diffs, Difference(t, slot));
            c.BaseSpikes[slot] += t.Base[slot];
        } else {
            RemoveDifference(diffs, Difference(t, slot));
            c.BaseSpikes[slot] -= t.Base[slot];
        }
    }
    if (add) {
        for (const std::uint32_t ms : t.Ms)
            ++c.Pooled[ms];
    } else {
        for (const std::uint32_t ms : t.Ms)
            --c.Pooled[ms];
    }
}

// The rate difference scaled to a whole number, so that equal differences tie exactly.
std::int64_t TAnalysisEngine::Difference(const Tally &t, std::uint32_t slot) const
{
    return std::int64_t {t.Resp[slot]} * static_cast<std::int64_t>(BaseLen)
        - std::int64_t {t.Base[slot]} * static_cast<std::int64_t>(RespLen);
}

// A trial in counted order, once: the live test is over every trial since the count began.
void TAnalysisEngine::AddLive(Condition &c, std::uint32_t index, const Tally &t)
{
    if (index < c.LiveNext)
        return;
    c.LiveNext = index + 1;
    ++c.LiveN;
    ++c.Changes;
    if (!Testing)
        return;
    for (const std::uint32_t slot : t.Slots)
        AddLiveDifference(c.Live[slot], Difference(t, slot), c.LiveN);
}

void TAnalysisEngine::Add(
    Condition &c, std::uint32_t index, std::uint32_t time, const Tally &t, std::uint32_t total, TStoreRecords &rec)
{
    AddLive(c, index, t);
    if (LiveOnly)
        return;
    Accumulate(c, t, true);
    if (Set.LastN == 0 || c.Trials.size() < Set.LastN) {
        c.Trials.push_back({index, time});
        return;
    }
    // The oldest of the last LastN leaves: its window is counted again from the store, so that
    // only the triggers of the kept trials need be held.
    Counted &gone = c.Trials[c.Head];
    if (CountWindow(rec, gone.Index, total, Old)) {
        Accumulate(c, Old, false);
        Old.Clear();
    } else {
        Stale = true; // its counts cannot be taken out again: the kept trials are counted afresh
    }
    gone = {index, time};
    c.Head = (c.Head + 1) % c.Trials.size();
}

std::uint32_t TAnalysisEngine::Matching(const TimeStampStruct &r, bool needyOnly) const
{
    std::uint32_t matched = 0;
    for (std::size_t k = 0; k < Conds.size(); ++k)
        if (StrobeMatches(r.Unit, Set.Conditions[k].Value, Set.Conditions[k].Mask)
            && (!needyOnly || Conds[k].Trials.size() < Set.LastN))
            matched |= 1u << k;
    return matched;
}

bool TAnalysisEngine::Admit(TStoreRecords &rec, std::uint32_t i, std::uint32_t total)
{
    if (Set.Require && !Passes(rec, i, total, *Set.Require))
        return false;
    return !Set.Exclude || !Passes(rec, i, total, *Set.Exclude);
}

// Counts the trials gathered in Batch, oldest first, in one pass over their windows, which
// overlap where trials come faster than a window lasts; then adds them in store order.
void TAnalysisEngine::Flush(TStoreRecords &rec, std::uint32_t total)
{
    const auto m = static_cast<std::uint32_t>(Batch.size());
    if (m == 0)
        return;
    const std::uint32_t from = Batch.front().Time - Set.Pre; // triggers before Pre never come here
    std::uint32_t s = Batch.front().Index;
    bool whole = true;
    while (s > 0) {
        if (!rec.CanRead(s - 1)) {
            whole = false;
            break;
        }
        if (rec(s - 1).Time < from)
            break;
        --s;
    }
    if (whole) {
        const std::uint64_t end = std::uint64_t {Batch.back().Time} + Set.Post;
        std::uint32_t lo = 0, hi = 0; // the trials whose windows hold the spike: [lo, hi)
        for (; s < total; ++s) {
            const TimeStampStruct r = rec(s);
            if (r.Time >= end)
                break;
            const std::int32_t slot = SlotFor(r);
            if (slot < 0)
                continue;
            while (hi < m && Batch[hi].Time <= std::uint64_t {r.Time} + Set.Pre)
                ++hi;
            while (lo < hi && std::uint64_t {Batch[lo].Time} + Set.Post <= r.Time)
                ++lo;
            for (std::uint32_t b = lo; b < hi; ++b)
                Count(BatchTally[b], r.Time - (Batch[b].Time - Set.Pre), static_cast<std::uint32_t>(slot));
        }
    }
    for (std::uint32_t b = 0; b < m; ++b) {
        const Admitted &a = Batch[b];
        Tally *t = &BatchTally[b];
        if (!whole) {
            // Part of the span before lies beyond what the store can read: trial by trial,
            // leaving out those that reach into it.
            if (!CountWindow(rec, a.Index, total, Now))
                continue;
            t = &Now;
        }
        for (std::size_t k = 0; k < Conds.size(); ++k)
            if (a.Matched & (1u << k))
                Add(Conds[k], a.Index, a.Time, *t, total, rec);
        t->Clear();
    }
    Batch.clear();
}

void TAnalysisEngine::SetFirstRecord(std::uint32_t first)
{
    if (first != First)
        Recount = true;
    First = first;
    Recording = Store->Generation(); // a running number of the recording stored now
}

void TAnalysisEngine::Update()
{
    if (Recount) {
        Rebuild();
        return;
    }
    Fold(false);
    if (Stale)
        Rebuild();
}

void TAnalysisEngine::Rebuild()
{
    if (!Valid)
        return;
    // Only a trial that left the last N could not be read again: the live test has every trial.
    const bool keepLive = Stale && !Recount;
    Recount = false;
    Reset(keepLive);
    LastTotal = 0;
    Fold(true);
}

void TAnalysisEngine::Fold(bool rebuild)
{
    if (!Valid)
        return;
    const TPlxData &data = *Store;
    const std::uint32_t storeTotal = data.GetTotalRead();
    if (data.Generation() != Recording) {
        // The store started over on another recording: nothing counted belongs to it, and its
        // running numbers are those of the new one.
        Recording = data.Generation();
        Reset();
        First = 0;
    }
    LastTotal = storeTotal;
    const std::uint32_t total = std::min(storeTotal, Limit);
    if (total < Pending)
        Reset();
    if (total == 0) {
        Newest.reset();
        return;
    }
    TStoreRecords rec(data);
    if (!rec.CanRead(total - 1))
        return;
    const std::int64_t newest = rec(total - 1).Time;
    Newest = static_cast<std::uint32_t>(newest);

    // A trial is complete once its window and its filters' spans lie before the newest record;
    // with records in time order, trials complete in store order.
    std::int64_t last = newest - Set.Post;
    if (Set.Require)
        last = std::min(last, newest - Set.Require->To - 1);
    if (Set.Exclude)
        last = std::min(last, newest - Set.Exclude->To - 1);

    std::uint32_t i = Pending;
    if (rebuild && Set.LastN > 0) {
        FoldFromEnd(rec, total, last);
        // The live test is over every trial since the count began, in counted order: those it
        // has not had are counted from the start, for it alone.
        const std::uint32_t end = Pending;
        std::uint32_t from = ~std::uint32_t {0};
        for (const Condition &c : Conds)
            from = std::min(from, c.LiveNext);
        LiveOnly = true;
        FoldForward(rec, total, std::min(std::max(from, First), total), last);
        LiveOnly = false;
        Pending = end;
        return;
    }
    Pending = FoldForward(rec, total, std::max(i, std::min(First, total)), last);
}

// Counts the complete trials from record i on, in store order; the first record past them.
std::uint32_t TAnalysisEngine::FoldForward(TStoreRecords &rec, std::uint32_t total, std::uint32_t i, std::int64_t last)
{
    const TPlxData &data = *Store;
    if (i < total && !rec.CanRead(i))
        i = rec.Base(); // gone from the store: those trials cannot be counted
    const auto take = [&](std::uint32_t at) {
        const TimeStampStruct r = rec(at);
        if (!IsStrobeRecord(r) || r.Time < Set.Pre)
            return;
        const std::uint32_t matched = Matching(r, false);
        if (matched == 0 || !Admit(rec, at, total))
            return;
        Batch.push_back({at, r.Time, matched});
        if (Batch.size() == BatchSize)
            Flush(rec, total);
    };
    // Where the times climb, the index the viewers share gives the events of the newest reads
    // and the first record past `last` at once; elsewhere every record is looked at.
    const TChannelIndex &index = TChannelIndex::Shared(Index, data);
    if (i < total && index.Covers(i, total) && i >= index.SortedFrom()) {
        const std::uint32_t stop = index.PartitionPoint(
            i, total, [last](std::uint32_t time) { return static_cast<std::int64_t>(time) <= last; });
        index.Strobes(i, stop, [&](std::uint32_t at) { return take(at), true; });
        i = stop;
    } else {
        for (; i < total && static_cast<std::int64_t>(rec(i).Time) <= last; ++i)
            take(i);
    }
    Flush(rec, total);
    return i;
}

// Only the last LastN trials of each condition count: a rebuild looks for them from the newest
// complete trigger backwards, so that its cost follows the trials kept, not the recording.
void TAnalysisEngine::FoldFromEnd(TStoreRecords &rec, std::uint32_t total, std::int64_t last)
{
    std::uint32_t end = total;
    while (end > 0 && rec.CanRead(end - 1) && rec(end - 1).Time > last)
        --end;
    Pending = end;
    auto shortOf = Conds.size();
    for (std::uint32_t i = end; i-- > First && shortOf > 0;) {
        if (!rec.CanRead(i))
            break;
        const TimeStampStruct r = rec(i);
        if (!IsStrobeRecord(r) || r.Time < Set.Pre)
            continue;
        const std::uint32_t matched = Matching(r, true);
        if (matched == 0 || !Admit(rec, i, total) || !CountWindow(rec, i, total, Now))
            continue;
        for (std::size_t k = 0; k < Conds.size(); ++k) {
            if (!(matched & (1u << k)))
                continue;
            Condition &c = Conds[k];
            Accumulate(c, Now, true);
            c.Trials.push_back({i, r.Time});
            if (c.Trials.size() == Set.LastN)
                --shortOf;
        }
        Now.Clear();
    }
    for (Condition &c : Conds) {
        std::reverse(c.Trials.begin(), c.Trials.end()); // oldest first
        c.Head = 0;
    }
}

AnalysisResult TAnalysisEngine::Compute() const
{
    AnalysisResult r;
    Compute(r);
    return r;
}

void TAnalysisEngine::Compute(AnalysisResult &result) const
{
    Compute(result, 0);
}

void TAnalysisEngine::Compute(AnalysisResult &result, std::size_t slot) const
{
    result.TotalRead = Valid ? std::min(LastTotal, Limit) : 0;
    result.NewestMs = Newest;
    result.BinStartsMs.resize(Nb);
    const auto pre = static_cast<std::int32_t>(Set.Pre);
    const auto bin = static_cast<std::int32_t>(Set.Bin);
    for (std::uint32_t j = 0; j < Nb; ++j)
        result.BinStartsMs[j] = -pre + static_cast<std::int32_t>(j) * bin;
    result.Conditions.resize(Conds.size());
    const bool counted = slot < Keys.size();
    for (std::size_t k = 0; k < Conds.size(); ++k) {
        const Condition &c = Conds[k];
        AnalysisConditionResult &out = result.Conditions[k];
        out = AnalysisConditionResult {};
        out.TriggerMs.reserve(c.Trials.size());
        for (std::size_t t = 0; t < c.Trials.size(); ++t)
            out.TriggerMs.push_back(c.Trials[(c.Head + t) % c.Trials.size()].Time);
        AnalysisSummary sum;
        Statistics(
            counted ? c.Sum.data() + slot : nullptr, counted ? c.SumSq.data() + slot : nullptr, Stride, c.N, sum, &out);
        Respond(c, counted ? std::optional<std::size_t>(slot) : std::nullopt, sum);
        static_cast<ResponseTestFields &>(out) = sum;
        if (Within == AnalysisScope::OneUnit && counted && Bursting(c, slot, sum)) {
            if (c.OnsetOf != c.Changes) {
                c.Onset = BurstOf(c, slot);
                c.OnsetOf = c.Changes;
            }
            if (c.Onset) {
                out.OnsetMs = Set.R0() + static_cast<std::int32_t>(c.Onset->From);
                out.OffsetMs = Set.R0() + static_cast<std::int32_t>(c.Onset->To);
            }
        }
        out.Trials = sum.Trials;
        out.BaselineRate = sum.BaselineRate;
        out.BaselineSd = sum.BaselineSd;
        out.LatencyMs = sum.LatencyMs;
        out.PeakMs = sum.PeakMs;
        out.PeakRate = sum.PeakRate;
        out.MaxZ = sum.MaxZ;
        out.Responsive = sum.Responsive;
    }
}

std::vector<std::uint32_t> TAnalysisEngine::TriggerRecords(std::size_t k) const
{
    const Condition &c = Conds[k];
    std::vector<std::uint32_t> out;
    out.reserve(c.Trials.size());
    for (std::size_t t = 0; t < c.Trials.size(); ++t)
        out.push_back(c.Trials[(c.Head + t) % c.Trials.size()].Index);
    return out;
}

void TAnalysisEngine::Summarize(std::optional<std::size_t> slot, std::vector<AnalysisSummary> &out) const
{
    out.resize(Conds.size());
    const bool counted = slot && *slot < Keys.size();
    for (std::size_t k = 0; k < Conds.size(); ++k) {
        const Condition &c = Conds[k];
        out[k] = AnalysisSummary {};
        Statistics(counted ? c.Sum.data() + *slot : nullptr, counted ? c.SumSq.data() + *slot : nullptr, Stride, c.N,
            out[k], nullptr);
        Respond(c, counted ? slot : std::nullopt, out[k]);
    }
}

void TAnalysisEngine::SummarizeCondition(
    std::size_t k, std::vector<AnalysisSummary> &bySlot, AnalysisSummary &none) const
{
    const Condition &c = Conds[k];
    const std::size_t slots = Keys.size();
    none = AnalysisSummary {};
    Statistics(nullptr, nullptr, 1, c.N, none, nullptr);
    Respond(c, std::nullopt, none);
    bySlot.assign(slots, none);
    if (c.N == 0)
        return;
    // Read row by row, each slot's bins laid side by side: a slot's own bins lie a row apart.
    std::vector<std::uint64_t> &bins = Transposed;
    bins.resize(slots * Nb);
    for (std::uint32_t j = 0; j < Nb; ++j) {
        const std::uint64_t *row = c.Sum.data() + std::size_t {j} * Stride;
        for (std::size_t slot = 0; slot < slots; ++slot)
            bins[slot * Nb + j] = row[slot];
    }
    for (std::size_t slot = 0; slot < slots; ++slot) {
        bySlot[slot] = AnalysisSummary {};
        Statistics(bins.data() + slot * Nb, nullptr, 1, c.N, bySlot[slot], nullptr);
        Respond(c, slot, bySlot[slot]);
        if (Bursting(c, slot, bySlot[slot]))
            if (const std::optional<Burst> b = BurstOf(c, slot))
                bySlot[slot].OnsetMs = Set.R0() + static_cast<std::int32_t>(b->From);
    }
}

// Whether a slot's test gives an onset: a significant rise over a baseline with spikes.
bool TAnalysisEngine::Bursting(const Condition &c, std::size_t slot, const AnalysisSummary &test) const
{
    return test.Significant && test.Direction == ResponseDirection::Up && slot < c.BaseSpikes.size()
        && c.BaseSpikes[slot] > 0;
}

std::optional<Burst> TAnalysisEngine::BurstOf(const Condition &c, std::size_t slot) const
{
    return MostLikelyBurst(
        std::span<const std::uint64_t>(c.Pooled).subspan(slot * RespLen, RespLen), c.BaseSpikes[slot], BaseLen);
}

// The response test of one slot's trials; a unit with no slot has no spike in any span.
void TAnalysisEngine::Respond(const Condition &c, std::optional<std::size_t> slot, AnalysisSummary &out) const
{
    out.LiveTrials = c.LiveN;
    if (!Testing)
        return;
    // A unit with no slot had no spike in any span: its differences were all zero.
    static const LiveTestState kNoDifference {};
    out.Live = LiveTest(slot && *slot < c.Live.size() ? c.Live[*slot] : kNoDifference, c.LiveN, Set.Alpha);
    if (c.N == 0)
        return;
    const std::span<const SignedRankGroup> diffs = slot && *slot < c.Diffs.size()
        ? std::span<const SignedRankGroup>(c.Diffs[*slot])
        : std::span<const SignedRankGroup>();
    const SignedRankResult t = SignedRankTest(diffs, c.N, Set.Alpha);
    out.PValue = t.PValue;
    out.Direction = t.Direction;
    out.Significant = t.Significant;
    out.TrialsNeeded = t.TrialsNeeded;
}

// The Gaussian over the bins within reach of bin j, renormalised at the window's ends.
double TAnalysisEngine::SmoothAt(const std::vector<double> &v, std::uint32_t j) const
{
    const auto reach = static_cast<std::int64_t>(Weight.size()) - 1;
    if (reach == 0)
        return v[j];
    double num = 0.0, den = 0.0;
    const std::int64_t first = std::max<std::int64_t>(-reach, -std::int64_t {j});
    const std::int64_t last = std::min<std::int64_t>(reach, std::int64_t {Nb} - 1 - j);
    for (std::int64_t d = first; d <= last; ++d) {
        const double g = Weight[static_cast<std::size_t>(d < 0 ? -d : d)];
        num += g * v[static_cast<std::size_t>(std::int64_t {j} + d)];
        den += g;
    }
    return num / den;
}

std::int32_t TAnalysisEngine::BinStart(std::uint32_t j) const
{
    return -static_cast<std::int32_t>(Set.Pre) + static_cast<std::int32_t>(j) * static_cast<std::int32_t>(Set.Bin);
}

// The curves a picture draws: the mean and smoothed rate, and from two trials on the SEM.
void TAnalysisEngine::Curves(const std::uint64_t *sum, const std::uint64_t *sumSq, std::size_t stride, std::uint64_t n,
    AnalysisConditionResult &full) const
{
    const double toRate = 1000.0 / Set.Bin;
    for (std::uint32_t j = 0; j < Nb; ++j) {
        full.Mean[j] = MeanScratch[j];
        full.Smoothed[j] = SmoothScratch[j];
    }
    full.SmoothedSem.assign(Nb, std::nullopt);
    if (n < 2)
        return;
    std::vector<double> sem(Nb);
    for (std::uint32_t j = 0; j < Nb; ++j) {
        // n Σc² − (Σc)², the spread in counts, exact while it fits 64 bits of mantissa.
        const long double s = static_cast<long double>(sum ? sum[j * stride] : 0);
        const long double sq = static_cast<long double>(sumSq ? sumSq[j * stride] : 0);
        const long double spread = static_cast<long double>(n) * sq - s * s;
        const long double var = std::max(spread, 0.0L) / (static_cast<long double>(n) * (n - 1)) / n;
        sem[j] = static_cast<double>(std::sqrt(var)) * toRate;
        full.Sem[j] = sem[j];
    }
    for (std::uint32_t j = 0; j < Nb; ++j)
        full.SmoothedSem[j] = SmoothAt(sem, j);
}

// The baseline rate and spread over the bins wholly inside the baseline span, and the z of every
// bin against them; false without a z (no such bin, or no spread).
bool TAnalysisEngine::Baseline(AnalysisSummary &out, AnalysisConditionResult *full) const
{
    const std::vector<double> &smooth = SmoothScratch;
    const std::int32_t b0 = Set.B0(), b1 = Set.B1(), bin = static_cast<std::int32_t>(Set.Bin);
    const auto inBaseline = [&](std::uint32_t j) { return BinStart(j) >= b0 && BinStart(j) + bin <= b1; };
    double base = 0.0;
    std::uint32_t inBase = 0;
    for (std::uint32_t j = 0; j < Nb; ++j)
        if (inBaseline(j)) {
            base += smooth[j];
            ++inBase;
        }
    if (inBase == 0)
        return false;
    base /= inBase;
    double sq = 0.0;
    for (std::uint32_t j = 0; j < Nb; ++j)
        if (inBaseline(j))
            sq += (smooth[j] - base) * (smooth[j] - base);
    out.BaselineRate = base;
    out.BaselineSd = std::sqrt(sq / inBase);
    if (*out.BaselineSd == 0.0)
        return false;
    for (std::uint32_t j = 0; j < Nb; ++j) {
        ZScratch[j] = (smooth[j] - base) / *out.BaselineSd;
        if (full)
            full->Z[j] = ZScratch[j];
    }
    return true;
}

// A slot's sums lie `stride` apart; a null `sum` stands for a unit none of whose spikes any
// counted window held: all zero.
void TAnalysisEngine::Statistics(const std::uint64_t *sum, const std::uint64_t *sumSq, std::size_t stride,
    std::uint64_t n, AnalysisSummary &out, AnalysisConditionResult *full) const
{
    out.Trials = n;
    if (full) {
        full->Mean.assign(Nb, std::nullopt);
        full->Sem.assign(Nb, std::nullopt);
        full->Smoothed.assign(Nb, std::nullopt);
        full->Z.assign(Nb, std::nullopt);
    }
    if (n == 0)
        return;
    const double toRate = 1000.0 / Set.Bin;
    std::vector<double> &mean = MeanScratch, &smooth = SmoothScratch, &z = ZScratch;
    const auto nd = static_cast<double>(n);
    for (std::uint32_t j = 0; j < Nb; ++j)
        mean[j] = static_cast<double>(sum ? sum[j * stride] : 0) * toRate / nd;
    for (std::uint32_t j = 0; j < Nb; ++j)
        smooth[j] = SmoothAt(mean, j);
    if (full)
        Curves(sum, sumSq, stride, n, *full);
    const bool hasZ = Baseline(out, full);

    const std::uint32_t first = Set.Pre / Set.Bin; // the first bin from the trigger on
    for (std::uint32_t j = first; j < Nb; ++j) {
        if (!out.PeakRate || smooth[j] > *out.PeakRate) {
            out.PeakRate = smooth[j];
            out.PeakMs = BinStart(j);
        }
        if (hasZ && (!out.MaxZ || z[j] > *out.MaxZ))
            out.MaxZ = z[j];
    }
    for (std::uint32_t j = first; hasZ && j + Set.ZBins <= Nb && !out.LatencyMs; ++j) {
        bool all = true;
        for (std::uint32_t d = 0; d < Set.ZBins && all; ++d)
            all = z[j + d] >= Set.ZThreshold;
        if (all)
            out.LatencyMs = BinStart(j);
    }
    out.Responsive = out.LatencyMs.has_value();
}

void TAnalysisEngine::CollectRaster(std::uint32_t rows, AnalysisRaster &raster) const
{
    raster.Conditions.resize(Conds.size());
    const std::uint32_t total = std::min(Store->GetTotalRead(), Limit);
    TStoreRecords rec(*Store);
    std::vector<AnalysisRaster::Trial> out;
    for (std::size_t k = 0; k < Conds.size(); ++k) {
        const Condition &c = Conds[k];
        std::vector<AnalysisRaster::Trial> &old = raster.Conditions[k]; // oldest first
        const std::size_t n = std::min<std::size_t>(rows, c.Trials.size());
        out.clear();
        out.reserve(n);
        std::size_t reuse = 0;
        for (std::size_t t = 0; t < n; ++t) {
            // Oldest first: the ring's oldest entry is at Head once it is full.
            const Counted &trial = c.Trials[(c.Head + c.Trials.size() - n + t) % c.Trials.size()];
            while (reuse < old.size() && old[reuse].Index < trial.Index)
                ++reuse;
            if (reuse < old.size() && old[reuse].Index == trial.Index && old[reuse].TriggerMs == trial.Time) {
                out.push_back(std::move(old[reuse++]));
                continue;
            }
            if (trial.Index >= total || !rec.CanRead(trial.Index))
                continue;
            const std::int64_t lo = std::int64_t {trial.Time} - Set.Pre, hi = std::int64_t {trial.Time} + Set.Post;
            std::uint32_t s = trial.Index;
            bool whole = true;
            for (; s > 0; --s) {
                if (!rec.CanRead(s - 1)) {
                    whole = false;
                    break;
                }
                if (rec(s - 1).Time < lo)
                    break;
            }
            if (!whole)
                continue;
            AnalysisRaster::Trial row;
            row.Index = trial.Index;
            row.TriggerMs = trial.Time;
            for (; s < total; ++s) {
                const TimeStampStruct r = rec(s);
                if (r.Time >= hi)
                    break;
                if (IsSpikeOf(r, Set.Channel, Set.Unit))
                    row.SpikesMs.push_back(static_cast<std::int32_t>(r.Time - std::int64_t {trial.Time}));
            }
            out.push_back(std::move(row));
        }
        old.swap(out);
    }
}

std::vector<StrobeCount> CountStrobeValues(const TPlxData &store)
{
    // Strobe words are 16 bits: one counter per word, no lookup per record.
    std::vector<std::uint64_t> counts(std::size_t {1} << 16, 0);
    TStoreRecords rec(store);
    const std::uint32_t total = rec.Total();
    std::uint32_t i = 0;
    if (total > 0 && !rec.CanRead(0))
        i = rec.Base();
    for (; i < total; ++i) {
        const TimeStampStruct r = rec(i);
        if (IsStrobeRecord(r))
            ++counts[static_cast<std::uint16_t>(r.Unit)];
    }
    std::vector<StrobeCount> out;
    for (std::uint32_t w = 0; w < counts.size(); ++w)
        if (counts[w] != 0)
            out.push_back(
                {static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w))), counts[w]});
    std::sort(out.begin(), out.end(), [](const StrobeCount &x, const StrobeCount &y) { return x.Value < y.Value; });
    return out;
}
