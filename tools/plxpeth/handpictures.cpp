// plxpeth without Qt: a run that draws goes to plxpeth-pictures, installed beside it or in
// the library folder of the installed programs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pictures.h"

namespace {

std::filesystem::path PicturesProgram()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path dir = self.parent_path();
    // In the build tree the two programs lie side by side; installed, the drawing one lies
    // where programs that are not run by hand go.
    for (const std::filesystem::path &candidate :
        {dir / "plxpeth-pictures", dir / PLXPETH_PICTURES_FROM_BINDIR / "plxpeth-pictures"}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

void StartPictures(int &, char **argv)
{
    const std::filesystem::path program = PicturesProgram();
    if (!program.empty()) {
        std::fflush(stdout);
        ::execv(program.c_str(), argv);
    }
    std::fprintf(stderr, "plxpeth: svg, png and pdf need plxpeth-pictures, which %s\n",
        program.empty() ? "is not installed" : std::strerror(errno));
    std::exit(2);
}

bool WritePicture(const TRecordingDC &, int, int, const std::string &, const std::string &, int)
{
    return false; // StartPictures has handed the run over before anything is drawn
}

bool WriteWindowPicture(const DisplayStruct &, const TRecordingDC &, const std::string &, const std::string &, int)
{
    return false;
}
