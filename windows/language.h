#pragma once

#include <optional>
#include <string>

class QSettings;

// The language of the menus, dialogs and messages. The sources hold the Japanese interface
// with some English messages; a catalogue built into the program gives each language the
// texts its sources lack (Japanese: those messages; English: all the rest).
namespace Language {

enum class Lang { Japanese, English };

// The language chosen, and whether "--lang" chose it (the choice a program keeps).
struct Choice {
    Lang Chosen = Lang::Japanese;
    bool Given = false;
};

// The language the command line chooses ("--lang ja|en" or "--lang=ja|en", taken out of argv so
// that the rest is read without it), else the environment's RASTERSCOPE_LANG, else `remembered`,
// else Japanese. Looks no further than "--". None, with `error` set, for a missing or unknown
// language.
std::optional<Choice> TakeChoice(int &argc, char **argv, std::string &error, std::optional<Lang> remembered);

// The language `settings` keep from an earlier "--lang"; none when they keep none they know.
std::optional<Lang> Remembered(const QSettings &settings);
void Remember(QSettings &settings, Lang lang);

// Installs the catalogue of `lang` in the running application, and for Japanese Qt's own
// (its dialogs' texts) when the system has it. False when the built-in catalogue cannot be
// loaded.
bool Install(Lang lang);

} // namespace Language
