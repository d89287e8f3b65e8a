#include "viewer.h"

#include <algorithm>
#include <cstring>

#include "channelindex.h"
#include "dataproc.h"
#include "records.h"
#include "strobes.h"
#include "xmsg.h"

namespace {

constexpr std::int16_t kSpikeItem = 1;
constexpr std::int16_t kEventItem = 4;
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kRoom = 2 * TRasterViewer::kCapacity;

// A spike of the engine's channel and unit gives a spike item, a strobed event of any value
// an event item; every other record gives nothing.
inline bool MakeItem(const TimeStampStruct &r, std::int32_t channel, std::int32_t unit, RasterItemStruct &item)
{
    if (IsSpikeOf(r, channel, unit)) {
        item = {kSpikeItem, r.Unit, r.Time};
        return true;
    }
    if (IsStrobeRecord(r)) {
        item = {kEventItem, r.Unit, r.Time};
        return true;
    }
    return false;
}

inline bool IsTriggerRecord(const TimeStampStruct &r, const DisplayStruct &p)
{
    return IsStrobeMatch(r, p.Event, p.EventMask);
}

// From the trigger at `p` back to the nearest record at least L1 ms older, which closes the
// span of data before the trigger, or to `floor` (the first record of the recording, or the
// first one not yet taken). `readable(s)` says whether record s - 1 can be read; when it cannot,
// the walk stops at s short of its span, and `cut` says so.
template<class Records, class Readable>
std::uint32_t WalkBack(
    const Records &rec, std::uint32_t p, std::uint32_t l1, std::uint32_t floor, Readable &&readable, bool &cut)
{
    cut = false;
    const std::uint32_t t = rec(p).Time;
    for (std::uint32_t s = p;; --s) {
        const std::uint32_t time = rec(s).Time;
        if (t - time >= l1 || s == floor || s == 0)
            return s;
        if (!readable(s)) {
            cut = true;
            return s;
        }
        // Time 0 is the start of the recording; every record of its first millisecond is taken.
        if (time == 0 && rec(s - 1).Time != 0)
            return s;
    }
}

// WalkBack by bisection of the index's times where they never go down, which gives the same
// record: false where the walk may reach older records than those. `readable` is asked only
// of `base`, as the walk would ask it on its way past.
template<class Readable>
bool WalkBackIndexed(const TChannelIndex &index, std::uint32_t p, std::uint32_t l1, std::uint32_t floor,
    std::uint32_t base, Readable &&readable, std::uint32_t &start, bool &cut)
{
    const std::uint32_t lo = std::max({floor, index.First(), index.SortedFrom()});
    if (p >= index.End() || lo > p)
        return false;
    const std::uint32_t t = index.Time(p);
    // t - time grows towards older records: the walk stops at the newest that is L1 or more
    // older, or at the floor.
    const std::uint32_t younger = index.PartitionPoint(lo, p + 1, [&](std::uint32_t time) { return t - time >= l1; });
    if (younger == lo && lo != floor)
        return false; // the record it stops at is older than the index
    start = younger == lo ? floor : younger - 1;
    cut = false;
    if (start < base && base <= p && !readable(base)) {
        start = base;
        cut = true;
    }
    return true;
}

} // namespace

TRasterViewer::TRasterViewer(const TPlxData &store)
    : Store(&store), Recording(store.Generation()), pBuf(std::make_unique<RasterItemStruct[]>(kRoom))
{ }

TRasterViewer::~TRasterViewer() = default;

void TRasterViewer::Set(const DisplayStruct &param, int ch, int unit)
{
    const bool changed = !SameFirstEight(DispParam, param) || ch != Channel || unit != Unit;
    ScratchCurrent = false;
    DispParam = param;
    Channel = ch;
    Unit = unit;
    if (changed) {
        Clear();
        Reconstruct();
    }
}

void TRasterViewer::SetParam(const DisplayStruct &param, bool bSaveColor)
{
    DisplayStruct next = param;
    if (bSaveColor)
        next.Color = DispParam.Color;
    Set(next, Channel, Unit);
}

void TRasterViewer::GetParam(DisplayStruct &param) const
{
    param = DispParam;
}

const DisplayStruct &TRasterViewer::Param() const
{
    return DispParam;
}

void TRasterViewer::SetChannel(int ch)
{
    Set(DispParam, ch, Unit);
}

int TRasterViewer::GetChannel() const
{
    return Channel;
}

void TRasterViewer::SetUnit(int unit)
{
    Set(DispParam, Channel, unit);
}

int TRasterViewer::GetUnit() const
{
    return Unit;
}

unsigned int TRasterViewer::GetTrialNo() const
{
    return NoOfTrials;
}

std::uint32_t TRasterViewer::ItemCount() const
{
    return CurrentPos;
}

const RasterItemStruct *TRasterViewer::Items() const
{
    return Live();
}

void TRasterViewer::Clear()
{
    ScratchCurrent = false;
    CurrentPos = 0;
    Head = 0;
    LastTotal = 0;
    Looked = 0;
    Taken = 0;
    FromLatest = true;
    OpenTrial = false;
    Dropped = false;
}

void TRasterViewer::MarkDropped(std::uint32_t time)
{
    ScratchCurrent = false;
    DropTime = Dropped ? std::max(DropTime, time) : time;
    Dropped = true;
}

// A trial reaching back to a dropped item would show too few spikes before its trigger.
bool TRasterViewer::IsHidden(std::uint32_t triggerTime) const
{
    return Dropped
        && static_cast<std::int64_t>(triggerTime) - static_cast<std::int64_t>(DropTime)
        < static_cast<std::int64_t>(L1(DispParam));
}

void TRasterViewer::Append(const RasterItemStruct *batch, std::uint32_t n)
{
    if (n == 0)
        return;
    ScratchCurrent = false;
    if (CurrentPos + n > kCapacity) {
        const std::uint32_t drop = CurrentPos + n - kCapacity;
        MarkDropped(Live()[drop - 1].Time);
        Head += drop;
        CurrentPos -= drop;
    }
    if (Head + CurrentPos + n > kRoom) {
        // Once per capacity of items taken in at most.
        std::memmove(pBuf.get(), Live(), CurrentPos * sizeof(RasterItemStruct));
        Head = 0;
    }
    std::memcpy(pBuf.get() + Head + CurrentPos, batch, n * sizeof(RasterItemStruct));
    CurrentPos += n;
}

// Takes in the store's records beyond those already looked at: normally the latest refresh,
// and before a new trigger the older records its span needs (from the cache file once the
// store no longer holds them). Records are counted in the store's running count, so that
// nothing is taken twice and nothing a trial needs is passed over.
void TRasterViewer::Update()
{
    if (!IsActive())
        return;
    const TPlxData &data = *Store;
    const std::uint32_t total = data.GetTotalRead();
    if (total == LastTotal && (FromLatest || Looked >= total))
        return;
    const std::uint32_t current = data.GetCurrent();
    const std::uint32_t last = data.GetLast();
    if (current > TPlxData::kCapacity || last > current || current > total)
        return;
    LastTotal = total;
    if (data.Generation() != Recording) {
        // The store started over on another recording: nothing held belongs to it.
        ScratchCurrent = false;
        Recording = data.Generation();
        CurrentPos = 0;
        Head = 0;
        Taken = 0;
        FromLatest = true;
        OpenTrial = false;
        Dropped = false;
    }
    TStoreRecords rec(data);
    const std::uint32_t base = rec.Base();
    std::uint32_t from = FromLatest ? rec.Latest() : Looked;
    FromLatest = false;
    Looked = total;
    if (current == 0)
        return;
    if (from < base) {
        // Records never looked at are gone from the store; trials around them are incomplete.
        MarkDropped(rec(base).Time);
        from = base;
    }
    const DisplayStruct &p = DispParam;
    // The records of one channel and the events, through the index the engines share; every
    // record where the index does not reach (a read it never saw, a channel it does not hold).
    const TChannelIndex &index = TChannelIndex::Shared(Index, data);
    std::uint32_t newest = total; // newest trigger among the records not looked at before
    if (index.Covers(from, total)) {
        index.StrobesBackward(from, total, [&](std::uint32_t i) {
            if (!IsTriggerRecord(rec(i), p))
                return true;
            newest = i;
            return false;
        });
    } else {
        for (std::uint32_t i = total; i-- > from;) {
            if (IsTriggerRecord(rec(i), p)) {
                newest = i;
                break;
            }
        }
    }
    const bool hasNew = newest != total;
    std::uint32_t start = 0;
    if (OpenTrial) {
        if (Taken < base)
            MarkDropped(rec(base).Time);
        start = std::max(Taken, base);
    } else if (hasNew) {
        start = FirstToTake(rec, index, from, base);
    } else {
        return;
    }
    // The window of the newest trigger ends at the first record L2 ms or more after it; the
    // trigger itself is always taken, also when L2 is 0.
    const std::uint32_t t0 = hasNew ? rec(newest).Time : OpenTime;
    const std::uint32_t l2 = L2(p);
    std::uint32_t end = hasNew ? newest + 1 : start;
    if (end < total && index.Covers(end, total) && end >= index.SortedFrom() && index.Time(end) >= t0)
        end = index.PartitionPoint(end, total, [&](std::uint32_t time) { return time - t0 < l2; });
    else
        while (end < total && rec(end).Time - t0 < l2)
            ++end;
    RasterItemStruct batch[kCapacity];
    std::uint32_t n = 0;
    std::uint32_t i = end; // where the batch filled, else the end
    const auto take = [&](std::uint32_t at) {
        RasterItemStruct item;
        if (!MakeItem(rec(at), Channel, Unit, item))
            return true;
        if (n == kCapacity) {
            i = at;
            return false;
        }
        batch[n++] = item;
        return true;
    };
    const std::uint32_t split
        = TChannelIndex::IsIndexed(Channel) && end <= index.End() ? std::clamp(index.First(), start, end) : end;
    bool full = false;
    for (std::uint32_t at = start; at < split && !full; ++at)
        full = !take(at);
    if (!full)
        index.SpikesAndStrobes(Channel, split, end, take);
    Append(batch, n);
    OpenTime = t0;
    if (i < end) {
        // The batch is full: the rest of the range follows at the next call.
        Taken = Looked = i;
        OpenTrial = true;
    } else {
        Taken = end;
        OpenTrial = end == total;
    }
}

// The first record a new trial's span needs: L1 before the first new trigger at or after
// `from`, or Taken, before which every record is taken or too old.
std::uint32_t TRasterViewer::FirstToTake(
    TStoreRecords &rec, const TChannelIndex &index, std::uint32_t from, std::uint32_t base)
{
    std::uint32_t first = from;
    if (index.Covers(from, rec.Total())) {
        index.Strobes(from, rec.Total(), [&](std::uint32_t i) {
            first = i;
            return !IsTriggerRecord(rec(i), DispParam);
        });
    } else {
        while (!IsTriggerRecord(rec(first), DispParam))
            ++first;
    }
    bool cut = false;
    const auto readable = [&](std::uint32_t at) { return at != base || rec.HasFrom(Taken); };
    std::uint32_t start = 0;
    if (!WalkBackIndexed(index, first, L1(DispParam), Taken, base, readable, start, cut))
        start = WalkBack(rec, first, L1(DispParam), Taken, readable, cut);
    if (cut)
        MarkDropped(rec(base).Time); // the rest of the span is gone
    return start;
}

void TRasterViewer::Reconstruct()
{
    if (!IsActive())
        return;
    ScratchCurrent = false;
    CurrentPos = 0;
    Head = 0;
    const TPlxData &data = *Store;
    const std::uint32_t total = std::min(data.GetTotalRead(), Limit);
    LastTotal = total;
    Recording = data.Generation();
    Looked = total;
    Taken = 0;
    FromLatest = false;
    OpenTrial = false;
    Dropped = false;
    if (total == 0)
        return;

    // A batch tool's store may keep only its newest records: enough for the newest trials,
    // or else the rebuild is counted as a window miss and the tool reads every record.
    TCacheView rec;
    switch (rec.Open(data, total, TCacheView::Kept)) {
    case TCacheView::Mapped:
        break;
    case TCacheView::NoMapping:
        throw xmsg("Unable to create memory-mapped file.");
    case TCacheView::NoView:
        throw xmsg("Data buffer is not allocated.");
    }
    // Records the cache lacks (a failed append) are taken from the store by the next Update.
    const std::uint32_t count = rec.Count();
    Looked = count;
    const DisplayStruct &p = DispParam;
    const std::uint32_t rows = p.Row > 0 ? static_cast<std::uint32_t>(p.Row) : 0;

    const std::uint32_t lo = rec.First();
    std::uint32_t found = 0, newest = 0, oldest = 0;
    for (std::uint32_t i = count; i-- > lo && found < rows;) {
        if (IsTriggerRecord(rec(i), p)) {
            if (found == 0)
                newest = i;
            oldest = i;
            ++found;
        }
    }
    if (lo > 0 && (found < rows || oldest == lo)) {
        data.NoteWindowMiss(); // older triggers, or the span before the oldest, are gone
        return;
    }
    if (found == 0)
        return;

    const std::uint32_t s0 = found == rows && oldest > 0 ? oldest - 1 : 0;
    bool cut = false;
    const std::uint32_t start = WalkBack(
        rec, s0, L1(p), 0, [lo](std::uint32_t s) { return s > lo; }, cut);
    if (cut) {
        data.NoteWindowMiss();
        return;
    }
    const std::uint32_t t0 = rec(newest).Time;
    const std::uint32_t l2 = L2(p);
    std::uint32_t end = newest; // inclusive
    while (end + 1 < count && rec(end).Time - t0 < l2)
        ++end;
    OpenTrial = rec(end).Time - t0 < l2;
    OpenTime = t0;
    Taken = end + 1;

    // Newest first from the end of the buffer, so that the newest items are the ones kept.
    std::uint32_t pos = kCapacity;
    for (std::uint32_t i = end + 1; i-- > start;) {
        RasterItemStruct item;
        if (!MakeItem(rec(i), Channel, Unit, item))
            continue;
        if (pos == 0) {
            MarkDropped(item.Time);
            break;
        }
        pBuf[--pos] = item;
    }
    CurrentPos = kCapacity - pos;
    Head = pos;
}

void TRasterViewer::FillBuffer(const std::uint32_t EventPos, std::uint32_t *RasterBuf, std::uint32_t *HistBuf) const
{
    const DisplayStruct &p = DispParam;
    if (p.Bin == 0 || EventPos >= CurrentPos || p.Width <= 0)
        return;
    const RasterItemStruct *items = Live();
    const std::int64_t width = p.Width;
    const std::int64_t center = p.CenterPos;
    const std::uint32_t t = items[EventPos].Time;
    const auto count = [&](const RasterItemStruct &item, std::int64_t x) {
        if (item.Type == kSpikeItem) {
            ++RasterBuf[x];
            ++HistBuf[x];
        } else {
            RasterBuf[x] |= kEventBit;
        }
    };
    if (center < width) {
        for (std::uint32_t i = EventPos; i < CurrentPos; ++i) {
            const std::int64_t x = center + (items[i].Time - t) / p.Bin;
            if (x >= width)
                break;
            count(items[i], x);
        }
    }
    for (std::uint32_t i = EventPos; i-- > 0;) {
        const std::int64_t x = center - 1 - (t - items[i].Time) / p.Bin;
        if (x < 0)
            break;
        if (x < width)
            count(items[i], x);
    }
}

void TRasterViewer::FillBuffer(
    std::uint32_t EventPos, std::span<std::uint32_t> RasterBuf, std::span<std::uint32_t> HistBuf) const
{
    const auto width = static_cast<std::size_t>(std::max(DispParam.Width, 0));
    if (RasterBuf.size() < width || HistBuf.size() < width)
        return;
    FillBuffer(EventPos, RasterBuf.data(), HistBuf.data());
}

void TRasterViewer::ComputePicture(TRasterPicture &picture)
{
    const DisplayStruct &p = DispParam;
    picture.Width = 0;
    picture.Rows = 0;
    picture.Bottom = 0;
    picture.CenterPos = p.CenterPos;
    picture.Trials = 0;
    picture.TriggerTime.clear();
    picture.Raster.clear();
    picture.Columns.clear();
    picture.Bars.clear();
    if (p.Width == 0)
        return; // an engine given no parameters yet: nothing drawn, the count stays
    if (!IsDrawable(p)) {
        NoOfTrials = 0;
        return;
    }
    const auto width = static_cast<std::uint32_t>(p.Width);
    const auto rows = static_cast<std::uint32_t>(p.Row);
    picture.Width = p.Width;
    picture.Rows = p.Row;
    picture.Bottom = p.Row * 5 + 100;
    picture.Columns.assign(width, 0);

    std::uint32_t trials = 0;
    for (std::uint32_t i = CurrentPos; i-- > 0 && trials < rows;) {
        const RasterItemStruct &item = Live()[i];
        if (item.Type != kEventItem || !IsTrigger(item.Unit, p) || IsHidden(item.Time))
            continue;
        picture.Raster.resize(std::size_t {trials + 1} * width, 0);
        FillBuffer(i, picture.Raster.data() + std::size_t {trials} * width, picture.Columns.data());
        picture.TriggerTime.push_back(item.Time);
        ++trials;
    }
    NoOfTrials = trials;
    picture.Trials = trials;

    // Bars of iDotPerBin columns, then a narrower one for what is left; spikes before scaling.
    const std::uint32_t dots = iDotPerBin(p);
    const std::uint32_t full = width - width % dots;
    const auto addBar = [&](std::uint32_t x0, std::uint32_t x1) {
        std::uint64_t spikes = 0;
        for (std::uint32_t x = x0; x <= x1; ++x)
            spikes += picture.Columns[x];
        picture.Bars.push_back({static_cast<int>(x0), static_cast<int>(x1), 0, spikes});
    };
    for (std::uint32_t x = 0; x < full; x += dots)
        addBar(x, x + dots - 1);
    if (full < width)
        addBar(full, width - 1);

    // Mean rate per bin in units of Scale / 100 imp/s; 32-bit, as the picture always was.
    if (trials != 0) {
        const std::uint32_t divisor = p.Bin * p.Scale * trials;
        for (std::uint32_t &c : picture.Columns)
            c = c * 100000u / divisor;
    }
    for (TRasterPicture::Bar &bar : picture.Bars) {
        std::uint32_t sum = 0;
        for (int x = bar.X0; x <= bar.X1; ++x)
            sum += picture.Columns[static_cast<std::size_t>(x)];
        bar.Height = sum / static_cast<std::uint32_t>(bar.X1 - bar.X0 + 1);
    }
}

const TRasterPicture &TRasterViewer::Picture()
{
    if (!ScratchCurrent) {
        ComputePicture(Scratch);
        ScratchCurrent = true;
    }
    return Scratch;
}

void TRasterViewer::Draw(TDC &dc)
{
    const TRasterPicture &pic = Picture();
    if (pic.Width == 0)
        return;
    const auto width = static_cast<std::size_t>(pic.Width);
    const std::uint32_t spikeColor = DispParam.Color & 0x00FFFFFFu;

    // The newest trial in the lowest row, older ones upwards.
    int y = (pic.Rows - 1) * 5;
    for (std::uint32_t t = 0; t < pic.Trials; ++t, y -= 5) {
        const std::uint32_t *row = pic.Raster.data() + t * width;
        for (int x = 0; x < pic.Width; ++x) {
            const std::uint32_t v = row[x];
            if (v == 0)
                continue;
            if (v & kEventBit) {
                dc.SelectPen(kRed, 2);
                dc.MoveTo(x, y);
                dc.LineTo(x, y + 5);
            } else {
                dc.SelectPen(spikeColor, 1);
                dc.MoveTo(x, y);
                dc.LineTo(x, y + 4);
            }
        }
    }
    dc.RestorePen();

    const int bottom = pic.Bottom;
    for (const TRasterPicture::Bar &bar : pic.Bars) {
        if (bar.Height == 0)
            continue;
        // Rows bottom - h + 1 to bottom; a bar taller than the picture stops at its top edge.
        const int top = bar.Height > static_cast<std::uint32_t>(bottom) ? 0 : bottom - static_cast<int>(bar.Height) + 1;
        dc.FillRect(bar.X0, top, bar.X1 + 1, bottom + 1, kBlack);
    }

    const int center = static_cast<int>(pic.CenterPos);
    dc.SelectPen(kRed, 1);
    dc.MoveTo(center, bottom);
    dc.LineTo(center, bottom - 100);
    dc.MoveTo(10, bottom - 100);
    dc.LineTo(0, bottom - 100);
    dc.LineTo(0, bottom);
    dc.LineTo(pic.Width, bottom);
    dc.RestorePen();
}

TNewestTriggers::TNewestTriggers(const DisplayStruct &param)
    : Param(param), Rows(param.Row > 0 ? static_cast<std::uint32_t>(param.Row) : 0)
{
    Newest.reserve(Rows);
    Found.reserve(Rows);
}

void TNewestTriggers::Take(const TPlxData &store)
{
    const std::span<const TimeStampStruct> latest = store.LatestRecords();
    const std::uint32_t first = store.GetTotalRead() - static_cast<std::uint32_t>(latest.size());
    Found.clear();
    for (std::size_t i = latest.size(); i-- > 0 && Found.size() < Rows;)
        if (IsTriggerRecord(latest[i], Param))
            Found.push_back(first + static_cast<std::uint32_t>(i));
    const std::size_t stay = std::min(Newest.size(), Rows - Found.size());
    Newest.erase(Newest.begin(), Newest.end() - static_cast<std::ptrdiff_t>(stay));
    Newest.insert(Newest.end(), Found.rbegin(), Found.rend());
}

std::uint32_t TNewestTriggers::Oldest() const
{
    if (Rows == 0)
        return ~std::uint32_t {0};
    return Newest.size() == Rows ? Newest.front() : 0;
}
