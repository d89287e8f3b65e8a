#pragma once

#include <cstddef>
#include <string>

// Writes `n` bytes to the file at `path`, or to standard output when it is empty; with `append`
// after what the file holds, as a long output written in parts.
bool WriteBytes(const std::string &path, const void *data, std::size_t n, bool append = false);
