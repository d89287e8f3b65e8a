// A pass-through FUSE file system that plays what a network share does to a file being
// read while another machine writes it: a size that lags the data, reads cut short, reads
// that fail for a while, the file gone for a while, another file under the same name.
//
//   faultfs BACKING MOUNTPOINT [-f] [FUSE options]
//
// Faults are set by writing one command a line to MOUNTPOINT/.faultfs; reading it gives what
// has been played so far, so that a test can tell a fault happened:
//   lag-bytes N       every file's reported size is N bytes short of its real one
//   lag-ms N          every file's reported size is the one it had N ms ago
//   cut OFFSET        the next read across OFFSET ends there (once per command)
//   max-read N        every read returns at most N bytes
//   fail ERRNO K      the next K reads fail with EIO, ESTALE, EINTR or EAGAIN
//   hide [MS]         every file is missing (ENOENT) for MS ms, or until `show`
//   show              brings the files back
//   swap NAME OTHER   NAME serves the backing file OTHER (`swap NAME NAME` undoes it)
//   clear             every fault off
// Files are opened with direct I/O, so each read the program makes reaches this process
// and every fault reaches the program as set.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kControl[] = "/.faultfs";

struct SizeSample {
    Clock::time_point At;
    off_t Size;
};

struct State {
    std::mutex Lock;
    std::string Backing;
    off_t LagBytes = 0;
    long LagMs = 0;
    std::vector<off_t> Cuts;
    std::size_t MaxRead = 0;
    int FailErrno = 0;
    long FailLeft = 0;
    bool Hidden = false;
    Clock::time_point HiddenUntil {};
    bool HiddenUntilShown = false;
    std::map<std::string, std::string> Swapped; // served name -> backing name
    std::map<std::string, std::deque<SizeSample>> Sizes; // recent real sizes, for lag-ms
    // What has been played.
    long Reads = 0, Failed = 0, Cut = 0, Lagged = 0, HiddenLookups = 0;
    std::string Pending; // a command line not yet ended by a newline
};

State &S()
{
    static State s;
    return s;
}

bool IsHidden(State &s)
{
    if (!s.Hidden)
        return false;
    if (!s.HiddenUntilShown && Clock::now() >= s.HiddenUntil) {
        s.Hidden = false;
        return false;
    }
    return true;
}

std::string BackingPath(State &s, const char *path)
{
    const auto it = s.Swapped.find(path);
    return s.Backing + (it != s.Swapped.end() ? it->second : std::string(path));
}

// The size to report for a file whose real size is `real`.
off_t ReportedSize(State &s, const std::string &path, off_t real)
{
    off_t size = real;
    if (s.LagMs > 0) {
        auto &samples = s.Sizes[path];
        const Clock::time_point now = Clock::now();
        samples.push_back({now, real});
        const auto cutoff = now - std::chrono::milliseconds(s.LagMs);
        // The newest sample at least LagMs old, else the oldest there is.
        while (samples.size() > 1 && samples[1].At <= cutoff)
            samples.pop_front();
        size = std::min(size, samples.front().Size);
    }
    size = std::max<off_t>(0, size - s.LagBytes);
    if (size != real)
        ++s.Lagged;
    return size;
}

int ErrnoByName(const std::string &name)
{
    static const std::map<std::string, int> names {
        {"EIO", EIO}, {"ESTALE", ESTALE}, {"EINTR", EINTR}, {"EAGAIN", EAGAIN}};
    const auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

bool Command(State &s, const std::string &line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb.empty())
        return true;
    if (verb == "lag-bytes")
        return static_cast<bool>(in >> s.LagBytes);
    if (verb == "lag-ms") {
        s.Sizes.clear();
        return static_cast<bool>(in >> s.LagMs);
    }
    if (verb == "cut") {
        off_t at = 0;
        if (!(in >> at))
            return false;
        s.Cuts.push_back(at);
        return true;
    }
    if (verb == "max-read")
        return static_cast<bool>(in >> s.MaxRead);
    if (verb == "fail") {
        std::string name;
        long count = 0;
        if (!(in >> name >> count) || ErrnoByName(name) == 0)
            return false;
        s.FailErrno = ErrnoByName(name);
        s.FailLeft = count;
        return true;
    }
    if (verb == "hide") {
        long ms = 0;
        s.Hidden = true;
        s.HiddenUntilShown = !(in >> ms);
        s.HiddenUntil = Clock::now() + std::chrono::milliseconds(ms);
        return true;
    }
    if (verb == "show") {
        s.Hidden = false;
        return true;
    }
    if (verb == "swap") {
        std::string name, other;
        if (!(in >> name >> other))
            return false;
        if (name == other)
            s.Swapped.erase("/" + name);
        else
            s.Swapped["/" + name] = "/" + other;
        return true;
    }
    if (verb == "clear") {
        s.LagBytes = 0;
        s.LagMs = 0;
        s.Cuts.clear();
        s.MaxRead = 0;
        s.FailLeft = 0;
        s.Hidden = false;
        s.Swapped.clear();
        s.Sizes.clear();
        return true;
    }
    return false;
}

std::string Played(State &s)
{
    char text[256];
    std::snprintf(text, sizeof text, "reads %ld\nfailed %ld\ncut %ld\nlagged %ld\nhidden %ld\n", s.Reads, s.Failed,
        s.Cut, s.Lagged, s.HiddenLookups);
    return text;
}

int GetAttr(const char *path, struct stat *st, fuse_file_info *)
{
    State &s = S();
    std::lock_guard lock(s.Lock);
    if (std::strcmp(path, kControl) == 0) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0666;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(Played(s).size());
        return 0;
    }
    if (std::strcmp(path, "/") != 0 && IsHidden(s)) {
        ++s.HiddenLookups;
        return -ENOENT;
    }
    if (::lstat(BackingPath(s, path).c_str(), st) != 0)
        return -errno;
    if (S_ISREG(st->st_mode))
        st->st_size = ReportedSize(s, path, st->st_size);
    return 0;
}

int ReadDir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    State &s = S();
    std::string dir;
    {
        std::lock_guard lock(s.Lock);
        dir = BackingPath(s, path);
        if (IsHidden(s))
            return 0;
    }
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return -errno;
    while (dirent *e = ::readdir(d))
        fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(d);
    return 0;
}

int Open(const char *path, fuse_file_info *fi)
{
    State &s = S();
    std::lock_guard lock(s.Lock);
    fi->direct_io = 1;
    if (std::strcmp(path, kControl) == 0) {
        fi->fh = ~std::uint64_t {0};
        return 0;
    }
    if (IsHidden(s)) {
        ++s.HiddenLookups;
        return -ENOENT;
    }
    const int fd = ::open(BackingPath(s, path).c_str(), fi->flags & ~O_CREAT);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Create(const char *path, mode_t mode, fuse_file_info *fi)
{
    State &s = S();
    std::lock_guard lock(s.Lock);
    fi->direct_io = 1;
    const int fd = ::open(BackingPath(s, path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    State &s = S();
    std::unique_lock lock(s.Lock);
    if (fi->fh == ~std::uint64_t {0}) {
        const std::string text = Played(s);
        if (offset >= static_cast<off_t>(text.size()))
            return 0;
        const std::size_t n = std::min(size, text.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, text.data() + offset, n);
        return static_cast<int>(n);
    }
    (void)path;
    ++s.Reads;
    if (s.FailLeft > 0) {
        --s.FailLeft;
        ++s.Failed;
        return -s.FailErrno;
    }
    if (s.MaxRead != 0 && size > s.MaxRead) {
        size = s.MaxRead;
        ++s.Cut;
    }
    for (auto it = s.Cuts.begin(); it != s.Cuts.end(); ++it)
        if (*it > offset && *it < offset + static_cast<off_t>(size)) {
            size = static_cast<std::size_t>(*it - offset);
            s.Cuts.erase(it);
            ++s.Cut;
            break;
        }
    lock.unlock();
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char *path, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    State &s = S();
    if (fi->fh == ~std::uint64_t {0}) {
        std::lock_guard lock(s.Lock);
        s.Pending.append(buf, size);
        std::size_t end;
        while ((end = s.Pending.find('\n')) != std::string::npos) {
            const std::string line = s.Pending.substr(0, end);
            s.Pending.erase(0, end + 1);
            if (!Command(s, line)) {
                std::fprintf(stderr, "faultfs: not a command: %s\n", line.c_str());
                return -EINVAL;
            }
        }
        return static_cast<int>(size);
    }
    (void)path;
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Truncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (std::strcmp(path, kControl) == 0)
        return 0;
    State &s = S();
    if (fi && fi->fh != ~std::uint64_t {0})
        return ::ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : -errno;
    std::string real;
    {
        std::lock_guard lock(s.Lock);
        real = BackingPath(s, path);
    }
    return ::truncate(real.c_str(), size) == 0 ? 0 : -errno;
}

int Release(const char *, fuse_file_info *fi)
{
    if (fi->fh != ~std::uint64_t {0})
        ::close(static_cast<int>(fi->fh));
    return 0;
}

int Unlink(const char *path)
{
    State &s = S();
    std::string real;
    {
        std::lock_guard lock(s.Lock);
        real = BackingPath(s, path);
    }
    return ::unlink(real.c_str()) == 0 ? 0 : -errno;
}

int Rename(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    State &s = S();
    std::string a, b;
    {
        std::lock_guard lock(s.Lock);
        a = BackingPath(s, from);
        b = BackingPath(s, to);
    }
    return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -errno;
}

void *Init(fuse_conn_info *, fuse_config *cfg)
{
    // Every size and every name asked for again, as the faults change them under the kernel.
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: faultfs BACKING MOUNTPOINT [-f] [FUSE options]\n");
        return 2;
    }
    char *real = ::realpath(argv[1], nullptr);
    if (!real) {
        std::perror(argv[1]);
        return 2;
    }
    S().Backing = real;
    std::free(real);
    fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.release = Release;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.init = Init;
    // FUSE takes the mount point and its options; the backing folder is ours.
    std::vector<char *> args {argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
