// clockface: shows the recording time of a growing PLX file in a small window on top.
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "clockfaceapp.h"
#include "language.h"
#include "mainwindow.h"

namespace {

const char kUsage[] = "Usage: clockface [FILE.plx]\n"
                      "Shows how far a PLX recording has run, in whole seconds, in a small window that\n"
                      "stays on top of all others. Every 2 s it reads the blocks appended to the file.\n"
                      "\n"
                      "  FILE.plx    follow this file from the start; without it, choose one with Ctrl+O\n"
                      "  --lang LANG\n"
                      "              ja (the default) or en: the language of the file dialog and the\n"
                      "              messages; without it the environment variable RASTERSCOPE_LANG chooses\n"
                      "  --help      this text\n"
                      "  --version   the program's version\n"
                      "\n"
                      "Drag the window with the left mouse button.\n";

} // namespace

int main(int argc, char **argv)
{
    // Answered before the application exists, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("clockface " CLOCKFACE_VERSION);
            return 0;
        }
    }

    std::string error;
    const std::optional<Language::Lang> lang = Language::Take(argc, argv, error);
    if (!lang) {
        std::fprintf(stderr, "clockface: %s (see --help)\n", error.c_str());
        return 2;
    }

    TClockfaceApp app(argc, argv);
    if (!Language::Install(*lang)) {
        std::fputs("clockface: the English catalogue is missing from the program\n", stderr);
        return 1;
    }
    // The application has taken its own options (-platform and the like) out of argv.
    const char *file = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "clockface: unknown option %s (see --help)\n", a);
            return 2;
        } else if (file) {
            std::fputs("clockface: give at most one file (see --help)\n", stderr);
            return 2;
        } else {
            file = a;
        }
    }

    app.InitMainWindow();
    if (file)
        app.GetMainWindow()->Follow(QFile::decodeName(file));
    return TClockfaceApp::exec();
}
