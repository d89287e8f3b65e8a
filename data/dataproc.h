#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plexon.h"

class TChannelIndex;

static_assert(std::endian::native == std::endian::little,
    "the cache file holds records in the host's layout, which must be little-endian");

// One stored record; also the record layout of the cache file, byte for byte.
struct TimeStampStruct {
    std::uint32_t Type;
    std::uint32_t Tick;
    std::uint32_t Time; // milliseconds
    std::int16_t Channel;
    std::int16_t Unit;
};
static_assert(sizeof(TimeStampStruct) == 16);

// Milliseconds from ticks of the A/D clock. The quotient is rounded to extended precision
// first, then the product, then truncated to the low 32 bits: Tick 40 at 40 kHz gives 0.
// Made once per rate, as a pass converts millions of ticks at one rate.
class TMsFromTicks
{
public:
    explicit TMsFromTicks(std::uint32_t adFreq) : Freq(adFreq), Inverse(1.0 / adFreq) { }

    std::uint32_t operator()(std::uint32_t tick) const
    {
        // The whole quotient of tick * 1000 by the rate, by a multiply: the product of a value
        // below 2^42 and the rounded inverse is within 2^-10 of the exact quotient, so one
        // step on the remainder corrects it.
        // Signed conversions, as the unsigned ones take several instructions each.
        const std::int64_t scaled = std::int64_t {tick} * 1000;
        auto q = static_cast<std::int64_t>(static_cast<double>(scaled) * Inverse);
        std::int64_t r = scaled - q * Freq;
        if (r < 0) {
            --q;
            r += Freq;
        } else if (r >= Freq) {
            ++q;
            r -= Freq;
        }
        // Where the exact value is not a whole number, that quotient is the result: rounding
        // twice to a 64-bit significand moves it by under tick * 1000 / adFreq * 2^-63, less
        // than the 1 / adFreq that keeps its fraction from either whole number.
        if (r != 0)
            return static_cast<std::uint32_t>(q);
        const long double e = static_cast<long double>(tick) / static_cast<long double>(Freq);
        const long double ms = e * 1000.0L;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
    }

private:
    std::int64_t Freq;
    double Inverse;
};

inline std::uint32_t TicksToMs(std::uint32_t tick, std::uint32_t adFreq)
{
    return TMsFromTicks(adFreq)(tick);
}

// Whether a folder lies on a network or FUSE file system (NFS, SMB, sshfs, 9P, AFS, Ceph...),
// by the file system type statfs reports. False when it cannot be looked at.
bool IsNetworkFolder(const std::string &dir);

// The store of the events of the PLX file being recorded: the newest 10000 records in
// memory and every record since the file was opened in a cache file beside it (in the
// temporary folder when the recording lies on a share, or in memory when no folder takes it).
class TPlxData
{
public:
    static constexpr std::uint32_t kCapacity = 10000;
    static constexpr std::uint64_t kUnreadable = ~std::uint64_t {0};

    TPlxData();
    explicit TPlxData(const char *file);
    ~TPlxData();
    TPlxData(const TPlxData &) = delete;
    TPlxData &operator=(const TPlxData &) = delete;

    void ReadDataFile(const char *pchPath);
    std::uint32_t Update();
    void ReleaseMem();

    std::uint32_t GetCurrent() const { return Current; }
    std::uint32_t GetLast() const { return Last; }
    std::uint32_t GetTotalRead() const { return TotalRead; }
    std::uint32_t GetADFreq() const { return ADFreq; }
    std::uint64_t GetLastFilePos() const { return LastFilePos; }
    // Unchecked, as callers pass indices below the capacity.
    TimeStampStruct operator[](const std::uint32_t i) const { return pBuf[i]; }
    // The newest stored record; all zero before the first.
    TimeStampStruct Newest() const { return Current != 0 ? pBuf[Current - 1] : TimeStampStruct {}; }
    // How many records the latest Update stored; more than the recent buffer holds only with
    // the cache in memory and a higher limit.
    std::uint32_t GetLatestCount() const { return LatestCount; }
    // The records the latest Update stored.
    std::span<const TimeStampStruct> LatestRecords() const
    {
        if (LatestCount > Current - Last) // read straight into the cache in memory
            return {CacheMemory + (Held() - LatestCount), LatestCount};
        return Current != 0 ? std::span<const TimeStampStruct>(pBuf.get() + Last, Current - Last)
                            : std::span<const TimeStampStruct>();
    }
    // Where each channel's spikes and the strobed events lie among the newest records, brought
    // up to the latest Update at the first call after it: the engines of many windows share it.
    // Valid until the next Update.
    const TChannelIndex &ChannelIndex() const;
    // The cache file, or -1 with none or with the cache in memory.
    int GetCacheHandle() const { return hCacheFile; }
    // The cache's records when it is kept in memory, else null, from record GetCacheFirst() on.
    // Moves as the cache grows: valid until the next Update.
    const TimeStampStruct *GetCacheMemory() const { return CacheMemory; }
    // Running number of the first record the cache in memory still holds: 0 unless a window
    // has dropped older ones.
    std::uint32_t GetCacheFirst() const { return CacheFirst; }
    // The cache file read-only from its start, mapped to hold at least `records` records (the
    // caller keeps within what the file holds), or null when the system refuses. The mapping
    // is kept and grown rather than made afresh by every reader: a refresh's engines read the
    // same older records many times over, and mapping, faulting in and unmapping them each
    // time cost more than the reading. Valid until the next Update.
    const TimeStampStruct *MapCacheFile(std::uint64_t records) const;

    const std::string &GetFile() const { return chFile; }
    const std::string &GetCacheFile() const { return chCacheFile; }

    // The latest Update stopped at its cap of 10000 records with more blocks waiting:
    // the caller may run the next one at once instead of waiting for its timer.
    bool IsBehind() const { return Behind; }
    // Progress of reading: where the store stands and the file length it last saw.
    std::uint64_t GetFileLength() const { return FileLength; }
    // The latest Update found another recording under the same name (the file shorter than
    // what had been read, or bytes already read changed though it grew past them) and started
    // over on it as if it had been opened again.
    bool WasRestarted() const { return Restarted; }
    // The errno of a read of the recording that failed in the latest Update (a share's EIO,
    // ESTALE, EAGAIN), 0 when none did. What was read before it is kept and the rest is read
    // at the next Update; a file that is not there (ENOENT) is waited for, not an error.
    int ReadError() const { return ReadErrno; }
    // Goes up each time the store, having stored records, starts over (another file opened, the
    // same opened again, or found replaced): a reader that saw another generation holds nothing
    // of the records now stored.
    std::uint64_t Generation() const { return Generations; }
    // Records the cache file really holds. Equal to TotalRead unless the cache could not be
    // created or an append failed (disk full); rebuilds then see only what it holds.
    std::uint32_t GetCacheRecords() const { return CacheRecords; }
    bool CacheFailed() const { return CacheError; }
    // No folder took the cache file when the recording was opened, so the cache is kept in
    // memory instead: every record is there, at the cost of memory that grows with the file.
    bool CacheFellBackToMemory() const { return CacheMemoryFallback; }
    // Blocks this close to the end of the file wait for a later Update (200 bytes, as the
    // writer may be mid-block); a finished recording may be read to its end with 0.
    void SetEndMargin(std::uint64_t margin) { EndMargin = margin; }
    // Where the cache file goes; empty (the default) puts it beside the data file. Tools
    // that must write nothing beside their input name the temporary folder.
    void SetCacheDirectory(std::string dir) { CacheDirectory = std::move(dir); }
    // Keeps the cache in anonymous memory, from the next file opened on: a batch tool then
    // writes nothing to disk. GetCacheFile() is empty for it.
    void SetCacheInMemory(bool inMemory) { CacheInMemory = inMemory; }
    // Whether the cache goes to memory when no folder takes its file (the default), or the
    // store goes on without one: a test of readers without any cache turns it off.
    void SetMemoryFallback(bool on) { MemoryFallback = on; }
    // Tells a folder on a share from a local one (IsNetworkFolder by default): the cache file
    // is never put on a share. A test claims a share without having one.
    void SetNetworkFolderProbe(std::function<bool(const std::string &)> probe) { NetworkProbe = std::move(probe); }
    // Records one Update stores at most: the recent buffer's capacity (the default), or, with
    // the cache in memory, up to `limit`: those are read straight into the cache, so that a
    // batch tool takes a whole recording in one pass, read ahead on another thread. The
    // recent buffer keeps the newest.
    void SetUpdateLimit(std::uint32_t limit) { UpdateLimit = limit < kCapacity ? kCapacity : limit; }
    // With the cache in memory, keeps only its newest part: before an Update that might not
    // fit in `records`, the older records are dropped, all but those within `keepMs` of the
    // newest (and an eighth of the window). A batch tool that hands every Update to its readers
    // so reads a recording of any length in the same memory, which it has touched once, instead
    // of memory as large as the records. A reader that asks for a dropped record is told it
    // cannot be read, and counted in WindowMisses(): the tool then reads the whole recording
    // again without a window. 0 (the default) keeps every record. Takes effect from the next
    // file opened on.
    void SetCacheWindow(std::uint32_t records, std::uint32_t keepMs)
    {
        CacheWindow = records == 0 ? 0 : std::max(records, 4 * kCapacity);
        KeepMs = keepMs;
        KeepFromRecord = ~std::uint32_t {0};
        Misses = 0;
    }
    // Whether ChannelIndex indexes the reads (the default). A batch tool with one engine reads
    // each record once either way, and the index would cost it more than it saves; without it,
    // the index covers nothing and engines read every record.
    void SetIndexing(bool on) { Indexing = on; }
    // Keeps, besides, every record from running number `record` on, and those within keepMs
    // before it: a reader that will look back from an older record than the newest (the first
    // of the trials it will show) says so after each Update. By default only the newest count.
    void KeepFrom(std::uint32_t record) { KeepFromRecord = record; }
    // Reads of records a window had dropped, since SetCacheWindow.
    std::uint64_t WindowMisses() const { return Misses; }
    void NoteWindowMiss() const { ++Misses; }

private:
    void Fold(const TimeStampStruct *batch, std::uint32_t count);
    void AppendToCache(const TimeStampStruct *batch, std::uint32_t count);
    void CreateCacheFile();
    bool ReserveCache(std::uint64_t records);
    void CloseCacheFile();
    void UnmapRetiredViews();
    void SlideCache();
    std::uint32_t Held() const { return CacheRecords - CacheFirst; }
    std::uint32_t ReadOn(bool mayRestart = true);
    std::uint32_t ReadOnFrom(longstream &s, bool mayRestart);
    bool SameRecording(const longstream &s) const;
    void MarkRead(const longstream &s);

    std::unique_ptr<TimeStampStruct[]> pBuf;
    std::uint32_t Current = 0;
    std::uint32_t Last = 0;
    std::uint64_t LastFilePos = 0;
    std::uint32_t ADFreq = 1;
    std::uint32_t TotalRead = 0;
    std::string chFile;
    std::string chCacheFile;
    int hCacheFile = -1;

    std::unique_ptr<TimeStampStruct[]> pBatch; // the batch of one Update, allocated with pBuf
    std::uint64_t FileLength = 0; // file length at the latest pass
    std::uint64_t ReadExtent = 0; // furthest byte of the file that has been read
    std::uint32_t CacheRecords = 0;
    std::uint32_t LatestCount = 0;
    std::uint32_t UpdateLimit = kCapacity;
    TimeStampStruct *CacheMemory = nullptr; // the cache kept in memory
    struct Mapping {
        void *Address = nullptr;
        std::size_t Length = 0;
        std::uint64_t Device = 0, Inode = 0; // the file mapped
    };
    mutable Mapping CacheView; // of the cache file, for readers
    // Views the mapping has outgrown: a reader may still hold one until the next Update.
    mutable std::vector<Mapping> RetiredViews;
    std::uint64_t CacheCapacity = 0; // records CacheMemory has room for
    std::uint32_t CacheFirst = 0; // running number of CacheMemory[0]
    std::uint32_t CacheWindow = 0; // records the cache in memory keeps at most; 0: all
    std::uint32_t KeepMs = 0;
    std::uint32_t KeepFromRecord = ~std::uint32_t {0}; // beyond the newest: none
    mutable std::uint64_t Misses = 0;
    bool Indexing = true;
    std::uint64_t EndMargin = kEndMargin;
    std::string CacheDirectory;
    bool CacheInMemory = false;
    bool CacheError = false;
    bool MemoryFallback = true;
    bool CacheMemoryFallback = false;
    std::function<bool(const std::string &)> NetworkProbe = IsNetworkFolder;
    bool Behind = false;
    // The stream of the latest Update, kept open, and reading ahead, for the next while a
    // catch-up goes on.
    std::unique_ptr<longstream> Reader;
    bool ReaderKept = false;
    bool Restarted = false;
    int ReadErrno = 0;
    std::uint64_t Generations = 0;
    mutable std::unique_ptr<TChannelIndex> Index; // made at the first call of ChannelIndex
    mutable std::uint64_t IndexGeneration = 0;
    int CacheSlot = -1; // entry in the table that signal handlers clean up

    // Bytes an append-only recording never changes once written, kept as they were read, so
    // that another recording which has already grown past the old length is told apart: the
    // header's fields up to the waveform rate (the counts and the last time stamp after them
    // are rewritten when a recording ends), the first data block, and the 16 bytes before the
    // furthest byte read.
    static constexpr std::uint32_t kHeadMarkSize = 192;
    static constexpr std::uint32_t kBlockMarkSize = 16;
    std::uint64_t DataStartPos = 0;
    std::array<unsigned char, kHeadMarkSize> HeadMark {};
    std::array<unsigned char, kBlockMarkSize> FirstBlockMark {};
    std::array<unsigned char, kBlockMarkSize> TailMark {};
    bool HeadMarked = false;
    bool FirstBlockMarked = false;
    std::uint64_t TailMarkAt = 0; // 0: none yet
};

// Deletes every live cache file when the program is ended by SIGINT, SIGTERM or SIGHUP,
// then ends it as the signal would have.
void InstallCacheCleanupOnSignals();
