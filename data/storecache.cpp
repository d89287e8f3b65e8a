#include "storecache.h"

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

extern "C" void DeleteLiveCaches()
{
    for (auto &e : gCacheTable)
        if (e.State.load() == 2)
            ::unlink(e.Path);
}

extern "C" void DeleteCachesAndDie(int sig)
{
    DeleteLiveCaches();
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
    // std::exit (a user who will not resume after an error) skips main's locals, the store
    // among them, whose destructor would have removed its file.
    static const bool atExit = std::atexit(DeleteLiveCaches) == 0;
    static_cast<void>(atExit);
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
TStoreCache::TStoreCache()
{
    RetiredViews.reserve(2);
}

TStoreCache::~TStoreCache()
{
    Close();
}

void TStoreCache::SetWindow(std::uint32_t records, std::uint32_t keepMs)
{
    Window = records == 0 ? 0 : std::max(records, 4 * kRecentRecords);
    KeepMs = keepMs;
    KeepFromRecord = ~std::uint32_t {0};
    Misses = 0;
}

void TStoreCache::ReleaseReaderPages()
{
    UnmapRetiredViews();
    // Readers fault in the cache pages they read, and a live recording's readers reach back over
    // all of it in time: let them go from this process at each read (they stay in the page cache
    // and come back on the next touch), or its resident memory grows with the recording.
    if (View.Address)
        ::madvise(View.Address, View.Length, MADV_DONTNEED);
}

void TStoreCache::Create(const std::string &dataFile)
{
    Error = false;
    MemoryFallbackUsed = false;
    if (KeepInMemory) {
        Error = !Reserve(kRecentRecords);
        return;
    }
    const std::uint32_t tick = TickCount();
    // Next to the data file first, unless it lies on a share: the cache would then be written
    // over the network into the acquisition machine's folder while it records. A folder we
    // cannot write or names already taken send it to the temporary folder.
    std::string dirs[2];
    std::size_t folders = 0;
    if (!Directory.empty())
        dirs[folders++] = Directory.back() == '/' ? Directory : Directory + '/';
    else if (const std::string beside = DirectoryOf(dataFile); !NetworkProbe || !NetworkProbe(beside))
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
                File = fd;
                FilePath = std::move(path);
                Slot = RegisterCache(FilePath);
                return;
            }
            if (errno != EEXIST)
                break; // this folder will not take any name
        }
    }
    FilePath.clear();
    // No folder at all: in memory the windows still have every record; without, a window
    // rebuilt would show only the newest.
    MemoryFallbackUsed = MemoryFallback && Reserve(kRecentRecords);
    Error = !MemoryFallbackUsed;
}

// Room in the in-memory cache for `records` records in all. Address space is reserved
// without backing; pages come as records are written, in huge pages where the system allows.
bool TStoreCache::Reserve(std::uint64_t records)
{
    if (records <= Capacity)
        return true;
    constexpr std::uint64_t kMost = std::uint64_t {1} << 32; // a running number's range
    if (records > kMost)
        return false;
    const std::uint64_t capacity = std::min(std::max({records, Capacity * 2, std::uint64_t {1} << 20}), kMost);
    const std::size_t bytes = capacity * sizeof(TimeStampStruct);
    void *p = Memory
        ? ::mremap(Memory, Capacity * sizeof(TimeStampStruct), bytes, MREMAP_MAYMOVE)
        : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::madvise(p, bytes, MADV_HUGEPAGE); // only a hint
    Memory = static_cast<TimeStampStruct *>(p);
    Capacity = capacity;
    return true;
}

// Makes room in a windowed cache for the next Update, once it is over half full, by moving its
// newest records to the front: at least an eighth of the window, every record from the one kept
// from (the newest by default), those within KeepMs before it, and the record before them, at
// which a reader walking back stops. A span that fills half the window widens it.
void TStoreCache::Slide(std::uint32_t updateLimit)
{
    const std::uint32_t held = Held();
    if (held == 0 || std::uint64_t {held} + std::min(updateLimit, Window / 2) <= Window)
        return;
    const std::uint32_t anchor = std::clamp(KeepFromRecord, FirstRecord, Records - 1) - FirstRecord;
    const std::int64_t at = Memory[anchor].Time;
    std::uint32_t from = std::min(held - std::min(held, Window / 8), anchor);
    while (from > 0 && at - Memory[from - 1].Time <= KeepMs) // earlier times stop it
        --from;
    if (from > 0)
        --from;
    const std::uint32_t keep = held - from;
    while (std::uint64_t {keep} * 2 > Window && Window < (std::uint32_t {1} << 31))
        Window *= 2;
    if (from == 0)
        return;
    std::memmove(Memory, Memory + from, std::size_t {keep} * sizeof(TimeStampStruct));
    FirstRecord += from;
}

const TimeStampStruct *TStoreCache::MapFile(std::uint64_t records) const
{
    const std::size_t length = records * sizeof(TimeStampStruct);
    struct stat st {
    };
    if (File < 0 || length == 0 || ::fstat(File, &st) != 0)
        return nullptr;
    // The descriptor may name another file than the one mapped: its own mapping then.
    const bool same = View.Address && View.Device == st.st_dev && View.Inode == st.st_ino;
    if (same && length <= View.Length)
        return static_cast<const TimeStampStruct *>(View.Address);
    // Room for twice what the file holds: the file only grows by an Update, so one mapping
    // serves every reader until then, and a new one is made only as the file doubles. The
    // pages past its end are never read.
    constexpr std::size_t kLeast = std::size_t {1} << 22;
    const std::size_t room = std::max({length, static_cast<std::size_t>(st.st_size) * 2, kLeast});
    void *view = ::mmap(nullptr, room, PROT_READ, MAP_SHARED, File, 0);
    if (View.Address)
        RetiredViews.push_back(View);
    View = {};
    if (view == MAP_FAILED)
        return nullptr;
    View = {view, room, st.st_dev, st.st_ino};
    return static_cast<const TimeStampStruct *>(view);
}

void TStoreCache::UnmapRetiredViews()
{
    for (const Mapping &m : RetiredViews)
        ::munmap(m.Address, m.Length);
    RetiredViews.clear();
}

void TStoreCache::Close()
{
    UnmapRetiredViews();
    if (View.Address)
        ::munmap(View.Address, View.Length);
    View = {};
    if (Memory)
        ::munmap(Memory, Capacity * sizeof(TimeStampStruct));
    Memory = nullptr;
    Capacity = 0;
    if (File >= 0) {
        ::close(File);
        if (!FilePath.empty())
            ::unlink(FilePath.c_str());
        UnregisterCache(Slot);
        Slot = -1;
    }
    File = -1;
    FilePath.clear();
}

void TStoreCache::Append(const TimeStampStruct *batch, std::uint32_t count)
{
    if (count == 0)
        return;
    if (File < 0 || Error) { // the cache in memory takes records only as the store reads them
        Error = true;
        return;
    }
    // Record i lives at byte 16 * i, so once an append fails nothing more is appended:
    // the cache keeps a whole-record prefix and says how many records it holds.
    const auto *p = reinterpret_cast<const unsigned char *>(batch);
    const std::size_t total = std::size_t {count} * sizeof(TimeStampStruct);
    const auto start = static_cast<off_t>(std::uint64_t {Records} * sizeof(TimeStampStruct));
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pwrite(File, p + done, total - done, start + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const auto whole = static_cast<std::uint32_t>(done / sizeof(TimeStampStruct));
    Records += whole;
    if (done < total) {
        Error = true;
        [[maybe_unused]] const int rc
            = ::ftruncate(File, static_cast<off_t>(std::uint64_t {Records} * sizeof(TimeStampStruct)));
    }
}
