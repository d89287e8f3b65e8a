#include "dataproc.h"

#include "channelindex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Live cache files, for the signal handler: it may only touch plain memory and unlink().
struct CacheEntry {
    std::atomic<int> State {0}; // 0 free, 1 being written, 2 live
    char Path[4096];
};
CacheEntry gCacheTable[32];

int RegisterCache(const std::string &path)
{
    if (path.size() >= sizeof(CacheEntry::Path))
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(gCacheTable)); ++i) {
        int expected = 0;
        if (gCacheTable[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(gCacheTable[i].Path, path.c_str(), path.size() + 1);
            gCacheTable[i].State.store(2);
            return i;
        }
    }
    return -1;
}

void UnregisterCache(int slot)
{
    if (slot >= 0)
        gCacheTable[slot].State.store(0);
}

extern "C" void DeleteCachesAndDie(int sig)
{
    for (auto &e : gCacheTable)
        if (e.State.load() == 2)
            ::unlink(e.Path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The system's millisecond tick count, as the cache file's name carries it.
std::uint32_t TickCount()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

std::string DirectoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TempDirectory()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

// statfs's f_type of the file systems whose data lives on another machine, or in a user
// program (FUSE: sshfs and the like), where a cache file would cross the network.
constexpr std::uint32_t kNetworkFileSystems[] = {
    0x6969, // NFS
    0x517b, // SMB
    0xff534d42, // CIFS
    0xfe534d42, // SMB2
    0x65735546, // FUSE, fuseblk
    0x01021997, // 9P
    0x5346414f, // AFS
    0x6b414653, // kAFS
    0x00c36400, // Ceph
    0x73757245, // Coda
    0x564c, // NCP
    0x20030528, // OrangeFS
    0x0bd00bd0, // Lustre
    0x47504653, // GPFS
    0x7461636f, // OCFS2
    0x01161970, // GFS2
};

} // namespace

bool IsNetworkFolder(const std::string &dir)
{
    struct statfs fs {
    };
    int rc;
    do {
        rc = ::statfs(dir.empty() ? "." : dir.c_str(), &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    const auto type = static_cast<std::uint32_t>(fs.f_type);
    return std::find(std::begin(kNetworkFileSystems), std::end(kNetworkFileSystems), type)
        != std::end(kNetworkFileSystems);
}

void InstallCacheCleanupOnSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {
        };
        sa.sa_handler = DeleteCachesAndDie;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

// A view outgrown is kept until the next Update, at most one or two at a time: room for them
// now, so that reading never allocates.
TPlxData::TPlxData()
{
    RetiredViews.reserve(2);
}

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
    if (IndexGeneration != Generations || Index->End() > TotalRead) {
        Index->Clear();
        IndexGeneration = Generations;
    }
    // A read that was never indexed breaks the run: the index starts afresh at the latest.
    if (Index->End() != TotalRead && Indexing) {
        const std::span<const TimeStampStruct> latest = LatestRecords();
        Index->Add(latest, TotalRead - static_cast<std::uint32_t>(latest.size()));
    }
    return *Index;
}

void TPlxData::ReleaseMem()
{
    Reader.reset();
    ReaderKept = false;
    pBuf.reset();
    pBatch.reset();
    Current = 0;
    Last = 0;
    LatestCount = 0;
    if (Index)
        Index->Clear();
    CloseCacheFile();
}

void TPlxData::ReadDataFile(const char *pchPath)
{
    std::string path(pchPath ? pchPath : "");
    if (!pBuf) {
        pBuf = std::make_unique<TimeStampStruct[]>(kCapacity);
        pBatch = std::make_unique<TimeStampStruct[]>(kCapacity);
    }
    if (!Index)
        Index = std::make_unique<TChannelIndex>(); // with the buffers: indexing allocates nothing
    if (!Reader) { // and a catch-up's read-ahead neither
        Reader = std::make_unique<longstream>();
        Reader->readahead(true);
        Reader->readahead(false);
    }

    std::fill_n(pBuf.get(), kCapacity, TimeStampStruct {});
    // Readers hold records only of a recording something was read from; a file that cannot be
    // opened yet, tried again at each refresh, starts nothing over.
    if (TotalRead != 0 || CacheRecords != 0)
        ++Generations;
    TotalRead = 0;
    Last = 0;
    Current = 0;
    LatestCount = 0;
    CacheRecords = 0;
    CacheFirst = 0;
    Behind = false;
    ReaderKept = false;
    HeadMarked = FirstBlockMarked = false;
    TailMarkAt = 0;
    chFile = std::move(path);

    // A recording that has just been created may not have its whole header yet, and a
    // zero rate must never reach the time computation: both wait like an unopenable file.
    longstream in(chFile.c_str(), longstream::kShareReadWrite);
    PL_FileHeader header;
    if (!ReadFileHeader(in, header) || header.ADFrequency <= 0) {
        LastFilePos = kUnreadable;
        return;
    }
    ADFreq = static_cast<std::uint32_t>(header.ADFrequency);
    LastFilePos = DataStartPos = header.DataStart();
    HeadMarked = in.readat(0, HeadMark.data(), kHeadMarkSize) == kHeadMarkSize;
    FileLength = ::FileLength(in);
    ReadExtent = std::min(LastFilePos, FileLength);
    in.close();

    CloseCacheFile();
    CreateCacheFile();
}

void TPlxData::CreateCacheFile()
{
    CacheError = false;
    CacheMemoryFallback = false;
    if (CacheInMemory) {
        CacheError = !ReserveCache(kCapacity);
        return;
    }
    const std::uint32_t tick = TickCount();
    // Next to the data file first, unless it lies on a share: the cache would then be written
    // over the network into the acquisition machine's folder while it records. A folder we
    // cannot write or names already taken send it to the temporary folder.
    std::string dirs[2];
    std::size_t folders = 0;
    if (!CacheDirectory.empty())
        dirs[folders++] = CacheDirectory.back() == '/' ? CacheDirectory : CacheDirectory + '/';
    else if (const std::string beside = DirectoryOf(chFile); !NetworkProbe || !NetworkProbe(beside))
        dirs[folders++] = beside;
    dirs[folders++] = TempDirectory();
    for (std::size_t i = 0; i < folders; ++i) {
        const std::string &dir = dirs[i];
        for (std::uint32_t attempt = 0; attempt < 16; ++attempt) {
            char name[16];
            std::snprintf(name, sizeof name, "%d", static_cast<std::int32_t>(tick + attempt));
            std::string path = dir + name;
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                hCacheFile = fd;
                chCacheFile = std::move(path);
                CacheSlot = RegisterCache(chCacheFile);
                return;
            }
            if (errno != EEXIST)
                break; // this folder will not take any name
        }
    }
    chCacheFile.clear();
    // No folder at all: in memory the windows still have every record; without, a window
    // rebuilt would show only the newest.
    CacheMemoryFallback = MemoryFallback && ReserveCache(kCapacity);
    CacheError = !CacheMemoryFallback;
}

// Room in the in-memory cache for `records` records in all. Address space is reserved
// without backing; pages come as records are written, in huge pages where the system allows.
bool TPlxData::ReserveCache(std::uint64_t records)
{
    if (records <= CacheCapacity)
        return true;
    constexpr std::uint64_t kMost = std::uint64_t {1} << 32; // a running number's range
    if (records > kMost)
        return false;
    const std::uint64_t capacity = std::min(std::max({records, CacheCapacity * 2, std::uint64_t {1} << 20}), kMost);
    const std::size_t bytes = capacity * sizeof(TimeStampStruct);
    void *p = CacheMemory
        ? ::mremap(CacheMemory, CacheCapacity * sizeof(TimeStampStruct), bytes, MREMAP_MAYMOVE)
        : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::madvise(p, bytes, MADV_HUGEPAGE); // only a hint
    CacheMemory = static_cast<TimeStampStruct *>(p);
    CacheCapacity = capacity;
    return true;
}

// Makes room in a windowed cache for the next Update, once it is over half full, by moving its
// newest records to the front: at least an eighth of the window, every record from the one kept
// from (the newest by default), those within KeepMs before it, and the record before them, at
// which a reader walking back stops. A span that fills half the window widens it.
void TPlxData::SlideCache()
{
    const std::uint32_t held = Held();
    if (held == 0 || std::uint64_t {held} + std::min(UpdateLimit, CacheWindow / 2) <= CacheWindow)
        return;
    const std::uint32_t anchor = std::clamp(KeepFromRecord, CacheFirst, CacheRecords - 1) - CacheFirst;
    const std::int64_t at = CacheMemory[anchor].Time;
    std::uint32_t from = std::min(held - std::min(held, CacheWindow / 8), anchor);
    while (from > 0 && at - CacheMemory[from - 1].Time <= KeepMs) // earlier times stop it
        --from;
    if (from > 0)
        --from;
    const std::uint32_t keep = held - from;
    while (std::uint64_t {keep} * 2 > CacheWindow && CacheWindow < (std::uint32_t {1} << 31))
        CacheWindow *= 2;
    if (from == 0)
        return;
    std::memmove(CacheMemory, CacheMemory + from, std::size_t {keep} * sizeof(TimeStampStruct));
    CacheFirst += from;
}

const TimeStampStruct *TPlxData::MapCacheFile(std::uint64_t records) const
{
    const std::size_t length = records * sizeof(TimeStampStruct);
    struct stat st {
    };
    if (hCacheFile < 0 || length == 0 || ::fstat(hCacheFile, &st) != 0)
        return nullptr;
    // The descriptor may name another file than the one mapped: its own mapping then.
    const bool same = CacheView.Address && CacheView.Device == st.st_dev && CacheView.Inode == st.st_ino;
    if (same && length <= CacheView.Length)
        return static_cast<const TimeStampStruct *>(CacheView.Address);
    // Room for twice what the file holds: the file only grows by an Update, so one mapping
    // serves every reader until then, and a new one is made only as the file doubles. The
    // pages past its end are never read.
    constexpr std::size_t kLeast = std::size_t {1} << 22;
    const std::size_t room = std::max({length, static_cast<std::size_t>(st.st_size) * 2, kLeast});
    void *view = ::mmap(nullptr, room, PROT_READ, MAP_SHARED, hCacheFile, 0);
    if (CacheView.Address)
        RetiredViews.push_back(CacheView);
    CacheView = {};
    if (view == MAP_FAILED)
        return nullptr;
    CacheView = {view, room, st.st_dev, st.st_ino};
    return static_cast<const TimeStampStruct *>(view);
}

void TPlxData::UnmapRetiredViews()
{
    for (const Mapping &m : RetiredViews)
        ::munmap(m.Address, m.Length);
    RetiredViews.clear();
}

void TPlxData::CloseCacheFile()
{
    UnmapRetiredViews();
    if (CacheView.Address)
        ::munmap(CacheView.Address, CacheView.Length);
    CacheView = {};
    if (CacheMemory)
        ::munmap(CacheMemory, CacheCapacity * sizeof(TimeStampStruct));
    CacheMemory = nullptr;
    CacheCapacity = 0;
    if (hCacheFile >= 0) {
        ::close(hCacheFile);
        if (!chCacheFile.empty())
            ::unlink(chCacheFile.c_str());
        UnregisterCache(CacheSlot);
        CacheSlot = -1;
    }
    hCacheFile = -1;
    chCacheFile.clear();
}

std::uint32_t TPlxData::Update()
{
    UnmapRetiredViews();
    // Readers fault in the cache pages they read, and a live recording's readers reach back over
    // all of it in time: let them go from this process at each read (they stay in the page cache
    // and come back on the next touch), or its resident memory grows with the recording.
    if (CacheView.Address)
        ::madvise(CacheView.Address, CacheView.Length, MADV_DONTNEED);
    Behind = false;
    Restarted = false;
    ReadErrno = 0;
    if (LastFilePos == kUnreadable) {
        ReadDataFile(chFile.c_str());
        if (LastFilePos == kUnreadable)
            return 0;
    }
    if (LastFilePos == 0)
        return 0; // no file named yet
    return ReadOn();
}

// Whether the bytes kept as they were read are still there. A few small reads at each
// refresh, next to a pass that reads everything new.
bool TPlxData::SameRecording(const longstream &s) const
{
    std::array<unsigned char, kHeadMarkSize> now;
    if (HeadMarked && (s.readat(0, now.data(), kHeadMarkSize) != kHeadMarkSize || now != HeadMark))
        return false;
    const auto same = [&](std::uint64_t at, const std::array<unsigned char, kBlockMarkSize> &mark) {
        return s.readat(at, now.data(), kBlockMarkSize) == kBlockMarkSize
            && std::equal(mark.begin(), mark.end(), now.begin());
    };
    if (FirstBlockMarked && !same(DataStartPos, FirstBlockMark))
        return false;
    return TailMarkAt == 0 || same(TailMarkAt, TailMark);
}

// Keeps the first block once it has been read, and the bytes before the furthest one read.
void TPlxData::MarkRead(const longstream &s)
{
    if (ReadExtent < DataStartPos || ReadExtent - DataStartPos < kBlockMarkSize)
        return;
    if (!FirstBlockMarked)
        FirstBlockMarked = s.readat(DataStartPos, FirstBlockMark.data(), kBlockMarkSize) == kBlockMarkSize;
    const std::uint64_t at = ReadExtent - kBlockMarkSize;
    if (at != TailMarkAt)
        TailMarkAt = s.readat(at, TailMark.data(), kBlockMarkSize) == kBlockMarkSize ? at : 0;
}

std::uint32_t TPlxData::ReadOn(bool mayRestart)
{
    // An Update that stopped at its cap leaves its stream open and reading ahead, so that a
    // catch-up's next windows are copied on other cores while the caller takes in the records
    // just stored. Another file put in the recording's place is opened afresh, as is the
    // recording at each Update of a live view, which reads little.
    if (!Reader) // made when the file was opened, unless the memory was released since
        Reader = std::make_unique<longstream>();
    longstream &s = *Reader;
    if (!ReaderKept || !s.names(chFile.c_str())) {
        s.readahead(false);
        s.open(chFile.c_str(), longstream::kShareReadWrite);
    }
    ReaderKept = false;
    const auto done = [&] {
        if (ReaderKept) {
            s.readahead(true);
        } else {
            s.close();
            s.readahead(false);
        }
    };
    try {
        const std::uint32_t count = ReadOnFrom(s, mayRestart);
        done();
        return count;
    } catch (...) {
        ReaderKept = false;
        done();
        throw;
    }
}

std::uint32_t TPlxData::ReadOnFrom(longstream &s, bool mayRestart)
{
    if (s.bad()) {
        if (s.error() != ENOENT)
            ReadErrno = s.error();
        return 0;
    }
    std::uint64_t length = ::FileLength(s);
    // Changed in what we had read, or shrunk below it with those bytes gone: a new recording
    // under the same name. Once started over on it, this Update takes it as it stands. A look
    // that failed tells nothing: it is made again at the next Update.
    const bool same = SameRecording(s);
    if (s.error() != 0) {
        ReadErrno = s.error();
        return 0;
    }
    if (mayRestart && !same) {
        s.close();
        ReadDataFile(chFile.c_str());
        Restarted = true;
        if (LastFilePos == kUnreadable)
            return 0;
        return ReadOn(false);
    }
    // Shorter than what was read, yet every byte read is still there: the size a share reports
    // lags its data. Nothing is read until it has caught up.
    if (length < ReadExtent)
        return 0;

    // With the cache in memory, records are read straight into its tail, which then grows as
    // the limit allows; otherwise into the batch, at most the recent buffer's capacity.
    if (CacheMemory && CacheWindow != 0)
        SlideCache();
    const bool direct = CacheMemory && !CacheError && ReserveCache(std::uint64_t {Held()} + kCapacity);
    const std::uint32_t limit = direct ? UpdateLimit : kCapacity;
    if (limit > kCapacity)
        s.readahead(true); // a long pass: read on another core while this one decodes
    TimeStampStruct *batch = direct ? CacheMemory + Held() : pBatch.get();
    std::uint64_t room = direct ? CacheCapacity - Held() : kCapacity;
    const TMsFromTicks toMs(ADFreq);
    std::uint32_t count = 0;
    const PlxPassResult r = PlxPass(
        s, LastFilePos, length,
        [&](const PL_DataBlockHeader &h) {
            if (h.Type == PL_SingleWFType || (h.Type == PL_ExtEventType && h.Channel == kStrobedChannel)) {
                const auto tick = static_cast<std::uint32_t>(h.TimeStamp);
                batch[count++]
                    = TimeStampStruct {static_cast<std::uint32_t>(h.Type), tick, toMs(tick), h.Channel, h.Unit};
                if (count >= limit)
                    return false;
                if (count < room)
                    return true;
                if (!direct || CacheWindow != 0 || !ReserveCache(std::uint64_t {Held()} + count + kCapacity))
                    return false; // a window makes room before the next Update
                batch = CacheMemory + Held();
                room = CacheCapacity - Held();
            }
            return true;
        },
        EndMargin);
    // A read that failed ends the pass before the block it was to read: the blocks before it
    // are whole, and the next Update goes on from there.
    ReadErrno = s.error();
    LastFilePos = r.Pos;
    FileLength = length;
    ReadExtent = std::max(ReadExtent, std::min(r.Pos, length));
    MarkRead(s);
    // A failed read is tried again on a stream opened afresh: a share's handle may have gone stale.
    ReaderKept = r.Stopped && s.error() == 0;

    Fold(batch, count);
    TotalRead += count;
    if (direct)
        CacheRecords += count;
    else
        AppendToCache(batch, count);
    Behind = r.Stopped;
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
    if (count >= kCapacity) {
        std::memcpy(pBuf.get(), batch + (count - kCapacity), kCapacity * sizeof(TimeStampStruct));
        Last = 0;
        Current = kCapacity;
        return;
    }
    Last = Current;
    if (count > kCapacity - Current) {
        const std::uint32_t keep = kCapacity - count;
        std::memmove(pBuf.get(), pBuf.get() + (Current - keep), keep * sizeof(TimeStampStruct));
        Last = Current = keep;
    }
    std::memcpy(pBuf.get() + Current, batch, count * sizeof(TimeStampStruct));
    Current += count;
}

void TPlxData::AppendToCache(const TimeStampStruct *batch, std::uint32_t count)
{
    if (count == 0)
        return;
    if (hCacheFile < 0 || CacheError) { // the cache in memory takes records only as ReadOn reads them
        CacheError = true;
        return;
    }
    // Record i lives at byte 16 * i, so once an append fails nothing more is appended:
    // the cache keeps a whole-record prefix and says how many records it holds.
    const auto *p = reinterpret_cast<const unsigned char *>(batch);
    const std::size_t total = std::size_t {count} * sizeof(TimeStampStruct);
    const auto start = static_cast<off_t>(std::uint64_t {CacheRecords} * sizeof(TimeStampStruct));
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pwrite(hCacheFile, p + done, total - done, start + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const auto whole = static_cast<std::uint32_t>(done / sizeof(TimeStampStruct));
    CacheRecords += whole;
    if (done < total) {
        CacheError = true;
        [[maybe_unused]] const int rc
            = ::ftruncate(hCacheFile, static_cast<off_t>(std::uint64_t {CacheRecords} * sizeof(TimeStampStruct)));
    }
}
