/*
 * Ties a uniquely named directory to an object's lifetime; copying is deleted because two owners
 * would both remove it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A fresh folder per test, removed afterwards; fixtures are written by the project's writer.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rstest-XXXXXX").string();
        // mkdtemp rewrites the X characters in place, so it needs a writable buffer.
        Path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(Path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string File(const std::string &name) const { return Path + "/" + name; }
    std::size_t Count() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(Path))
            ++n;
        return n;
    }

    std::string Path;
};
