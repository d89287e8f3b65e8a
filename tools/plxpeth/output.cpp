/*
 * Makes one whole write per call, and reports success only when the flush or close that follows
 * succeeds too.
 */
#include "output.h"

#include <cstdio>

bool WriteBytes(const std::string &path, const void *data, std::size_t n, bool append)
{
    if (path.empty())
        return std::fwrite(data, 1, n, stdout) == n && std::fflush(stdout) == 0;
    FILE *f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}
