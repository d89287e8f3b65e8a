#include "paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolcli {

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat x {
    }, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool ReadRegularFile(
    const std::string &path, std::size_t largest, std::vector<unsigned char> &bytes, std::string &problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot be opened";
        return false;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
        ::close(fd);
        return false;
    }
    bytes.clear();
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                problem = "cannot be read";
            return n == 0;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > largest) {
            ::close(fd);
            problem = "is larger than " + std::to_string(largest >> 20) + " MiB";
            return false;
        }
    }
}

} // namespace toolcli
