#include "longstream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <semaphore>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads until `num` bytes, the end of the file or an error (its errno in `error`). A share
// may return fewer bytes than asked before the end: asking again for the rest costs one more
// call at the end of a local file only.
std::uint32_t ReadAt(int fd, unsigned char *buf, std::uint32_t num, std::uint64_t at, int &error)
{
    std::uint32_t done = 0;
    while (done < num) {
        const ssize_t got = ::pread(fd, buf + done, num - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        done += static_cast<std::uint32_t>(got);
    }
    return done;
}

// Mappings of files that may be cut short while mapped, for the SIGBUS handler: a touch of a
// page past the new end raises SIGBUS. The handler may only touch plain memory and map.
struct MapGuard {
    std::atomic<int> Taken {0};
    std::atomic<std::uintptr_t> Lo {0}, Hi {0};
    std::atomic<int> Cut {0};
};
MapGuard gMapGuards[64];
const std::atomic<int> kNeverCut {0};
struct sigaction gPreviousBus {
};

// A fault in a guarded mapping puts zero pages in place of the rest of it and marks it cut, so
// that the read goes on and the stream sees cut(); any other is the previous handler's.
extern "C" void OnBus(int sig, siginfo_t *info, void *context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MapGuard &g : gMapGuards) {
        const std::uintptr_t lo = g.Lo.load(), hi = g.Hi.load();
        if (at >= lo && at < hi) {
            const std::uintptr_t page = at & ~static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
            ::mmap(
                reinterpret_cast<void *>(page), hi - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            g.Cut.store(1);
            return;
        }
    }
    if (gPreviousBus.sa_flags & SA_SIGINFO)
        return gPreviousBus.sa_sigaction(sig, info, context);
    if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN)
        return gPreviousBus.sa_handler(sig);
    ::signal(SIGBUS, SIG_DFL); // the fault comes again, and ends the program as it would have
}

// An entry of the table, the handler installed with the first; -1 when all are taken.
int TakeGuard()
{
    static const bool installed = [] {
        struct sigaction sa {
        };
        sa.sa_sigaction = OnBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, &gPreviousBus) == 0;
    }();
    if (!installed)
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(gMapGuards)); ++i) {
        int expected = 0;
        if (gMapGuards[i].Taken.compare_exchange_strong(expected, 1))
            return i;
    }
    return -1;
}

} // namespace

// One read at a time on a thread of its own: asked for by Request, answered by Done.
struct longstream::Reader {
    std::thread Worker;
    std::binary_semaphore Request {0};
    std::binary_semaphore Done {0};
    int File = -1;
    std::uint64_t Pos = 0;
    std::uint32_t Got = 0;
    int Error = 0; // of the latest read; a short one is read again by the stream, which keeps its own
    bool Pending = false;
    bool Stop = false;
    static constexpr std::uint32_t kSize = kCopySize;
    std::unique_ptr<unsigned char[]> Storage[2] {
        std::make_unique_for_overwrite<unsigned char[]>(kSize), std::make_unique_for_overwrite<unsigned char[]>(kSize)};
    unsigned char *Buf = Storage[0].get(); // the one being read ahead; the stream walks the other

    // The thread is made with the buffers, so that starting a read allocates nothing.
    Reader()
    {
        Worker = std::thread([this] {
            for (;;) {
                Request.acquire();
                if (Stop)
                    return;
                Error = 0;
                Got = ReadAt(File, Buf, kSize, Pos, Error);
                Done.release();
            }
        });
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void Start(int fd, std::uint64_t at)
    {
        File = fd;
        Pos = at;
        Pending = true;
        Request.release();
    }
    void Wait()
    {
        if (Pending)
            Done.acquire();
        Pending = false;
    }
    ~Reader()
    {
        Wait();
        if (Worker.joinable()) {
            Stop = true;
            Request.release();
            Worker.join();
        }
    }
};

// The next copied window starts this far before the end of the current one, so that a block
// header lying across the end is whole in the next.
constexpr std::uint32_t kOverlap = 64;

longstream::longstream(const char *path, std::uint32_t share) : CutFlag(&kNeverCut)
{
    open(path, share);
}

void longstream::open(const char *path, std::uint32_t share)
{
    close();
    dwShareMode = share;
    LastError = 0;
    Pos = CurrentPos = WinPos = 0;
    // Read only, existing files only: the stream never creates or writes the recording.
    // POSIX has no share modes; the writer goes on appending while we read.
    hFile = OpenRegularFile(path, LastError);
}

int OpenRegularFile(const char *path, int &error)
{
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {
    };
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        error = stated ? kNotRegularFile : errno;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

const char *StreamErrorText(int error)
{
    return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

bool longstream::names(const char *path) const
{
    struct stat named {
    }, held {};
    return hFile >= 0 && ::stat(path, &named) == 0 && ::fstat(hFile, &held) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino;
}

longstream::longstream() : CutFlag(&kNeverCut)
{ }

longstream::~longstream()
{
    close();
    if (Guard >= 0)
        gMapGuards[Guard].Taken.store(0);
}

// Makes the window hold the bytes from `at` on (it may start a little before) and returns how
// many it holds from `at`: a mapping of the file while reading ahead, else a copy.
std::uint32_t longstream::Fill(std::uint64_t at, std::uint32_t need)
{
    if (ReadingAhead && How == Ahead::Chosen)
        Choose(at);
    if (ReadingAhead && How == Ahead::Mapped) {
        const std::uint32_t got = MapWindow(at, need);
        if (got >= need || Mapped)
            return got;
    }
    if (ReadingAhead && How == Ahead::Copied)
        return FillCopied(at, need);
    WinPos = at;
    WinLen = ReadAt(hFile, Own, kWindowSize, at, LastError);
    Window = Own;
    WinCap = kWindowSize;
    return WinLen;
}

// Maps the first window and times faulting its pages in: slow, the copies read the pass.
void longstream::Choose(std::uint64_t at)
{
    How = Guard >= 0 ? Ahead::Mapped : Ahead::Copied;
    if (How == Ahead::Copied || MapWindow(at, 1) == 0)
        return;
#ifdef MADV_POPULATE_READ
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ::madvise(Mapped + (WinPos - MapPos), WinLen, MADV_POPULATE_READ);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (rc == 0 && us * kReadAheadSize > kSlowPopulateUs * WinLen) {
        Unmap();
        How = Ahead::Copied;
        Window = Spare;
        WinCap = Reader::kSize;
    }
#endif
}

// With the copies, the readers take the next windows in turn, so that two more cores copy while
// this thread walks: a whole window read ahead serves if it holds `need` bytes from `at`; a
// short one is read again, as the file may have grown since.
std::uint32_t longstream::FillCopied(std::uint64_t at, std::uint32_t need)
{
    Reader &turn = *Next[Turn];
    if (turn.Pending) {
        turn.Wait();
        if (turn.Got == WinCap && at >= turn.Pos && at - turn.Pos + need <= WinCap) {
            std::swap(Window, turn.Buf);
            WinPos = turn.Pos;
            WinLen = WinCap;
            // The other reader has the next window; this one goes on to the one after.
            turn.Start(hFile, WinPos + 2 * std::uint64_t {WinCap - kOverlap});
            Turn ^= 1;
            return static_cast<std::uint32_t>(WinLen - (at - WinPos));
        }
    }
    for (const std::unique_ptr<Reader> &n : Next)
        n->Wait(); // not where the pass went: what they read is dropped
    WinPos = at;
    WinLen = ReadAt(hFile, Window, WinCap, at, LastError);
    if (WinLen == WinCap) {
        Next[0]->Start(hFile, WinPos + (WinCap - kOverlap));
        Next[1]->Start(hFile, WinPos + 2 * std::uint64_t {WinCap - kOverlap});
        Turn = 0;
    }
    return WinLen;
}

// Shows the file from the page holding `at` on, up to a window or the file's end, from a
// mapping of the file as it is now, made afresh only when `need` bytes at `at` lie past the one
// held: a new mapping per window cost far more than the walk. The pages walked before `at` go from this
// process, so that no more than a window or two of the file is resident in it.
std::uint32_t longstream::MapWindow(std::uint64_t at, std::uint32_t need)
{
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t from = at & ~(page - 1);
    if (!Mapped || at < MapPos || at - MapPos + need > MappedLength) {
        Unmap();
        struct stat st {
        };
        if (hFile < 0 || ::fstat(hFile, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= at)
            return 0;
        const std::uint64_t length = std::min<std::uint64_t>(kMapSpan, static_cast<std::uint64_t>(st.st_size) - from);
        void *p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, hFile, static_cast<off_t>(from));
        if (p == MAP_FAILED)
            return 0;
        ::madvise(p, length, MADV_SEQUENTIAL); // only a hint
        Mapped = static_cast<unsigned char *>(p);
        MapPos = Released = from;
        MappedLength = length;
        MapGuard &g = gMapGuards[Guard];
        g.Cut.store(0);
        g.Lo.store(reinterpret_cast<std::uintptr_t>(p));
        g.Hi.store(reinterpret_cast<std::uintptr_t>(p) + length);
    } else if (from > Released) {
        ::madvise(Mapped + (Released - MapPos), from - Released, MADV_DONTNEED); // still in the page cache
        Released = from;
    }
    Window = Mapped + (from - MapPos);
    WinPos = from;
    WinLen = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadAheadSize, MappedLength - (from - MapPos)));
    WinCap = WinLen;
    return static_cast<std::uint32_t>(WinLen - (at - from));
}

void longstream::Unmap()
{
    if (!Mapped)
        return;
    MapGuard &g = gMapGuards[Guard];
    g.Lo.store(0);
    g.Hi.store(0);
    ::munmap(Mapped, MappedLength);
    Mapped = nullptr;
    MappedLength = 0;
    Window = Own;
    WinLen = 0;
    WinCap = kWindowSize;
}

bool longstream::shorterThan(std::uint64_t bytes) const
{
    struct stat st {
    };
    return hFile >= 0 && ::fstat(hFile, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < bytes;
}

void longstream::readahead(bool on, Ahead how)
{
    if (on == ReadingAhead)
        return;
    if (on && !Next[0]) { // the threads and their windows stay until the stream goes
        for (std::unique_ptr<Reader> &n : Next)
            n = std::make_unique<Reader>();
        Spare = Next[0]->Storage[1].get(); // the one storage neither reader reads into
        Guard = TakeGuard(); // without one, the copies read ahead
        if (Guard >= 0)
            CutFlag = &gMapGuards[Guard].Cut;
    }
    if (!on) {
        Unmap();
        for (const std::unique_ptr<Reader> &n : Next)
            n->Wait(); // what they read is dropped
        if (How == Ahead::Copied)
            Spare = Window;
    }
    ReadingAhead = on;
    How = on && how == Ahead::Mapped && Guard < 0 ? Ahead::Copied : how;
    Window = on && How != Ahead::Mapped ? Spare : Own;
    WinCap = on && How != Ahead::Mapped ? Reader::kSize : kWindowSize;
    WinLen = 0; // what the old window held is read again
}

void longstream::close()
{
    Unmap();
    for (const std::unique_ptr<Reader> &n : Next)
        if (n)
            n->Wait(); // before its file goes
    if (hFile >= 0)
        ::close(hFile);
    hFile = -1;
    WinLen = 0;
}

std::uint32_t longstream::readat(std::uint64_t at, void *buf, std::uint32_t num) const
{
    if (hFile < 0 || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    return ReadAt(hFile, static_cast<unsigned char *>(buf), num, at, LastError);
}

longstream &longstream::SeekSlow(std::int64_t offset, std::uint32_t dir)
{
    std::uint64_t base = 0;
    if (dir == end) {
        struct stat st {
        };
        if (hFile >= 0 && ::fstat(hFile, &st) == 0)
            base = static_cast<std::uint64_t>(st.st_size);
    } else if (dir != beg) {
        CurrentPos = Pos;
        return *this;
    }
    // A seek that would land before the start of the file fails and leaves the position.
    if (offset >= 0 || static_cast<std::uint64_t>(-(offset + 1)) < base)
        Pos = base + static_cast<std::uint64_t>(offset);
    CurrentPos = Pos;
    return *this;
}

longstream &longstream::ReadSlow(unsigned char *buf, std::uint32_t num)
{
    if (hFile < 0)
        return *this;
    constexpr auto kMaxOff = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    while (num > 0 && Pos < kMaxOff) {
        if (Pos >= WinPos && Pos - WinPos < WinLen) {
            const std::uint64_t avail = WinLen - (Pos - WinPos);
            const std::uint32_t n = avail < num ? static_cast<std::uint32_t>(avail) : num;
            std::memcpy(buf, Window + (Pos - WinPos), n);
            buf += n;
            num -= n;
            Pos += n;
            continue;
        }
        if (num >= kWindowSize) {
            // Large reads go straight to the caller's buffer.
            const std::uint32_t n = ReadAt(hFile, buf, num, Pos, LastError);
            if (n == 0)
                return *this;
            buf += n;
            num -= n;
            Pos += n;
            continue;
        }
        if (Fill(Pos, 1) == 0)
            return *this; // at or past the end: nothing read, the caller's bytes keep their contents
    }
    return *this;
}

const unsigned char *longstream::ViewSlow(std::uint32_t num)
{
    if (hFile < 0 || num > kWindowSize)
        return nullptr;
    if (Fill(Pos, num) < num)
        return nullptr;
    const unsigned char *p = Window + (Pos - WinPos);
    Pos += num;
    return p;
}
