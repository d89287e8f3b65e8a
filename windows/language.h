#pragma once

#include <optional>
#include <string>

// The language of the menus, dialogs and messages. The sources hold the Japanese interface
// (with its English messages); English comes from a catalogue built into the program.
namespace Language {

enum class Lang { Japanese, English };

// The language the command line chooses ("--lang ja|en" or "--lang=ja|en", taken out of argv so
// that the rest is read without it), else the environment's RASTERSCOPE_LANG, else Japanese.
// Looks no further than "--". None, with `error` set, for a missing or unknown language.
std::optional<Lang> Take(int &argc, char **argv, std::string &error);

// Installs the catalogue of `lang` in the running application; Japanese needs none. False when
// the built-in catalogue cannot be loaded.
bool Install(Lang lang);

} // namespace Language
