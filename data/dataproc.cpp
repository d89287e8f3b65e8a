/*
 * Reads new blocks of a growing recording and keeps spikes and strobed events twice: the newest in
 * a fixed buffer, and all that were read in a cache. Update has the pass look at the file,
 * collects records into a batch, folds them into the recent buffer and then adds them to the
 * cache. A replaced file sends it back through ReadDataFile, which resets the counters before
 * anything is read. Last and Current bound the latest batch within the buffer.
 */
#include "dataproc.h"

#include "channelindex.h"

#include <algorithm>
#include <cstring>

TPlxData::TPlxData() = default;

TPlxData::TPlxData(const char *file) : TPlxData()
{
    ReadDataFile(file);
}

TPlxData::~TPlxData()
{
    ReleaseMem();
}

const TChannelIndex &TPlxData::ChannelIndex() const
{
    if (!Index)
        Index = std::make_unique<TChannelIndex>(); // a store never opened
    // Does nothing when the index already ends at TotalRead, so repeated calls between two Updates
    // are cheap.
    Index->Follow(LatestRecords(), TotalRead, Pass.Generation(), Indexing);
    return *Index;
}

void TPlxData::ReleaseMem()
{
    Pass.Release();
    pBuf.reset();
    pBatch.reset();
    Current = 0;
    Last = 0;
    LatestCount = 0;
    if (Index)
        Index->Clear();
    Cache.Close();
}

void TPlxData::ReadDataFile(const char *pchPath)
{
    // Copied before anything changes, as Update and ReadOnFrom hand in the pass's own file name.
    // Null counts as an empty path.
    std::string path(pchPath ? pchPath : "");
    if (!pBuf) {
        pBuf = std::make_unique<TimeStampStruct[]>(kCapacity);
        pBatch = std::make_unique<TimeStampStruct[]>(kCapacity);
    }
    if (!Index)
        Index = std::make_unique<TChannelIndex>(); // with the buffers: indexing allocates nothing
    Pass.Prepare(); // and a catch-up's read-ahead neither

    std::fill_n(pBuf.get(), kCapacity, TimeStampStruct {});
    // Must be taken before the counters are zeroed: it tells the pass whether records are being
    // given up.
    const bool held = TotalRead != 0 || Cache.Count() != 0;
    TotalRead = 0;
    Last = 0;
    Current = 0;
    LatestCount = 0;
    Cache.Reset();
    Behind = false;
    if (!Pass.Open(std::move(path), held))
        return;
    Cache.Close();
    Cache.Create(Pass.File());
}

std::uint32_t TPlxData::Update()
{
    Cache.ReleaseReaderPages();
    Behind = false;
    Pass.Begin();
    // A file that could not be opened is tried again at each Update, so one that appears later is
    // picked up.
    if (Pass.LastPos() == kUnreadable) {
        ReadDataFile(Pass.File().c_str());
        if (Pass.LastPos() == kUnreadable)
            return 0;
    }
    if (Pass.LastPos() == 0)
        return 0; // no file named yet
    return ReadOn();
}

std::uint32_t TPlxData::ReadOn(bool mayRestart)
{
    Pass.OpenStream();
    try {
        const std::uint32_t count = ReadOnFrom(mayRestart);
        Pass.Settle();
        return count;
    } catch (...) {
        Pass.Drop();
        throw;
    }
}

std::uint32_t TPlxData::ReadOnFrom(bool mayRestart)
{
    switch (Pass.LookAt(mayRestart)) {
    case TRecordingPass::Look::Wait:
        return 0;
    case TRecordingPass::Look::Replaced:
        // The second look is told that the restart has been used, which keeps one Update from
        // starting over again and again.
        ReadDataFile(Pass.File().c_str());
        Pass.NoteRestart();
        if (Pass.LastPos() == kUnreadable)
            return 0;
        return ReadOn(false);
    case TRecordingPass::Look::Read:
        break;
    }

    // With the cache in memory, records are read straight into its tail, which then grows as
    // the limit allows; otherwise into the batch, at most the recent buffer's capacity.
    if (Cache.InMemory() && Cache.Windowed())
        Cache.Slide(UpdateLimit);
    // Reserve comes before Tail and Room are asked for, since growing may move the cache.
    const bool direct = Cache.InMemory() && !Cache.Failed() && Cache.Reserve(std::uint64_t {Cache.Held()} + kCapacity);
    const std::uint32_t limit = direct ? UpdateLimit : kCapacity;
    TimeStampStruct *batch = direct ? Cache.Tail() : pBatch.get();
    std::uint64_t room = direct ? Cache.Room() : kCapacity;
    const TMsFromTicks toMs(Pass.ADFreq());
    std::uint32_t count = 0;
    const bool stopped = Pass.Read(
        [&](const PL_DataBlockHeader &h) {
            if (h.Type == PL_SingleWFType || (h.Type == PL_ExtEventType && h.Channel == kStrobedChannel)) {
                const auto tick = static_cast<std::uint32_t>(h.TimeStamp);
                batch[count++]
                    = TimeStampStruct {static_cast<std::uint32_t>(h.Type), tick, toMs(tick), h.Channel, h.Unit};
                // The record is already stored here, so stopping loses nothing. Blocks of other
                // kinds never reach these checks and use up no room.
                if (count >= limit)
                    return false;
                if (count < room)
                    return true;
                // Held does not yet include this batch, hence the added count. The tail is fetched
                // again after growing, and count goes on indexing from its start.
                if (!direct || Cache.Windowed() || !Cache.Reserve(std::uint64_t {Cache.Held()} + count + kCapacity))
                    return false; // a window makes room before the next Update
                batch = Cache.Tail();
                room = Cache.Room();
            }
            return true;
        },
        limit > kCapacity);

    // Fold may swap the two buffers, but batch still points at the same array, so the cache can be
    // given it afterwards.
    Fold(batch, count);
    TotalRead += count;
    if (direct)
        Cache.AddInMemory(count);
    else
        Cache.Append(batch, count);
    Behind = stopped;
    return count;
}

void TPlxData::Fold(const TimeStampStruct *batch, std::uint32_t count)
{
    LatestCount = count;
    if (count == kCapacity && batch == pBatch.get()) {
        pBuf.swap(pBatch); // a whole batch, as in a catch-up, becomes the recent buffer as it is
        Last = 0;
        Current = kCapacity;
        return;
    }
    // Of 25000 records the last 10000 are copied. LatestCount stays 25000, more than Current -
    // Last, by which LatestRecords knows to look in the cache.
    if (count >= kCapacity) {
        std::memcpy(pBuf.get(), batch + (count - kCapacity), kCapacity * sizeof(TimeStampStruct));
        Last = 0;
        Current = kCapacity;
        return;
    }
    Last = Current;
    // With 9000 held and 3000 new, keep is 7000: records 2000 to 8999 move to the front, the new
    // ones follow from 7000 and Current ends at 10000. The ranges can overlap, hence memmove.
    if (count > kCapacity - Current) {
        const std::uint32_t keep = kCapacity - count;
        std::memmove(pBuf.get(), pBuf.get() + (Current - keep), keep * sizeof(TimeStampStruct));
        Last = Current = keep;
    }
    std::memcpy(pBuf.get() + Current, batch, count * sizeof(TimeStampStruct));
    Current += count;
}
