// clockface: shows the recording time of a growing PLX file in a small window on top.
#include <CLI/CLI.hpp>
#include <QFile>
#include <QSettings>
#include <QString>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clockfaceapp.h"
#include "language.h"
#include "mainwindow.h"
#include "nodisplay.h"

namespace {

const char kUsage[] = "Usage: clockface [FILE.plx]\n"
                      "Shows how far a PLX recording has run, in whole seconds, in a small window that\n"
                      "stays on top of all others. Every 2 s it reads the blocks appended to the file.\n"
                      "\n"
                      "  FILE.plx    follow this file from the start; without it, choose one with Ctrl+O\n"
                      "  --lang LANG\n"
                      "              ja (the default) or en: the language of the file dialog and the\n"
                      "              messages, kept for the next start; without it the environment\n"
                      "              variable RASTERSCOPE_LANG chooses, else the language kept\n"
                      "  --help      this text\n"
                      "  --version   the program's version\n"
                      "\n"
                      "Drag the window with the left mouse button.\n";

// The file the command line names, once Qt has taken its own options out of it; or why it
// is refused.
struct Arguments {
    std::optional<std::string> File;
    std::string Refusal;
};

Arguments ReadArguments(int argc, char **argv)
{
    // After "--" every argument is a file, even one that starts with '-'.
    int end = 1;
    while (end < argc && std::strcmp(argv[end], "--") != 0)
        ++end;
    CLI::App cli("", "clockface");
    cli.set_help_flag(); // --help and --version are answered before the application starts
    // The file and anything unknown stay in the order typed: the first fault is reported.
    cli.allow_extras();
    try {
        cli.parse(end, argv);
    } catch (const CLI::ParseError &e) { // no option takes a value: not expected
        return {std::nullopt, std::string("clockface: ") + e.what() + " (see --help)\n"};
    }
    std::vector<std::pair<std::string, bool>> words; // each with whether it may be an option
    for (const std::string &w : cli.remaining())
        words.emplace_back(w, true);
    for (int i = end + 1; i < argc; ++i)
        words.emplace_back(argv[i], false);
    Arguments out;
    for (const auto &[word, option] : words) {
        if (option && word.size() > 1 && word[0] == '-') {
            out.Refusal = "clockface: unknown option " + word + " (see --help)\n";
            return out;
        }
        if (out.File) {
            out.Refusal = "clockface: give at most one file (see --help)\n";
            return out;
        }
        out.File = word;
    }
    return out;
}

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

    // The user's own settings keep the last --lang.
    QSettings settings(QStringLiteral("Rasterscope"), QStringLiteral("clockface"));
    std::string error;
    const std::optional<Language::Choice> lang
        = Language::TakeChoice(argc, argv, error, Language::Remembered(settings));
    if (!lang) {
        std::fprintf(stderr, "clockface: %s (see --help)\n", error.c_str());
        return 2;
    }

    std::optional<TNoDisplayHint> hint(std::in_place, "clockface");
    TClockfaceApp app(argc, argv);
    hint.reset();
    if (!Language::Install(lang->Chosen)) {
        std::fputs("clockface: the catalogue of the language chosen is missing from the program\n", stderr);
        return 1;
    }
    // The application has taken its own options (-platform and the like) out of argv.
    const Arguments args = ReadArguments(argc, argv);
    if (!args.Refusal.empty()) {
        std::fputs(args.Refusal.c_str(), stderr);
        return 2;
    }
    if (lang->Given)
        Language::Remember(settings, lang->Chosen);

    app.InitMainWindow();
    if (args.File)
        app.GetMainWindow()->Follow(QFile::decodeName(args.File->c_str()));
    return TClockfaceApp::exec();
}
