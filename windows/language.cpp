/*
 * Settles the interface language and loads its translation catalogues. TakeChoice weighs the
 * command line, the environment and a remembered value, and Install then puts a language into
 * effect. Install needs the QCoreApplication to exist already, as its translators become children
 * of it. A bad name comes back as an error text with an empty result, not as an exception.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <cstdlib>
#include <cstring>

namespace Language {
namespace {

// The match is exact and case-sensitive: "JA" or "ja_JP" gives none.
std::optional<Lang> Parse(const char *name)
{
    if (std::strcmp(name, "ja") == 0)
        return Lang::Japanese;
    if (std::strcmp(name, "en") == 0)
        return Lang::English;
    return std::nullopt;
}

std::optional<Choice> Refuse(std::string &error, std::string text)
{
    error = std::move(text);
    return std::nullopt;
}

const char kSettingsKey[] = "language";

bool Load(const QString &name, const QString &folder)
{
    // The translator must outlive this call, since Qt keeps only a pointer to it; the application
    // as parent deletes it.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace

std::optional<Choice> TakeChoice(int &argc, char **argv, std::string &error, std::optional<Lang> remembered)
{
    const char *chosen = nullptr;
    // Kept arguments slide down over the removed ones, and "out" never passes "i": "prog --lang en
    // x" becomes "prog x" with argc 2. A repeated option overrides the earlier one.
    int out = 1;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--lang") == 0) {
            if (i + 1 >= argc)
                return Refuse(error, "--lang needs a language (ja or en)");
            chosen = argv[++i];
        } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
            chosen = argv[i] + 7;
        } else {
            argv[out++] = argv[i];
        }
    }
    for (; i < argc; ++i)
        argv[out++] = argv[i];
    argc = out;
    argv[argc] = nullptr;

    if (chosen) {
        if (const std::optional<Lang> lang = Parse(chosen))
            return Choice {*lang, true};
        return Refuse(error, std::string("unknown language ") + chosen + " for --lang (ja or en)");
    }
    const char *env = std::getenv("RASTERSCOPE_LANG");
    // An empty variable counts as unset.
    if (!env || !*env)
        return Choice {remembered.value_or(Lang::Japanese), false};
    if (const std::optional<Lang> lang = Parse(env))
        return Choice {*lang, false};
    return Refuse(error, std::string("unknown language ") + env + " in RASTERSCOPE_LANG (ja or en)");
}

std::optional<Lang> Remembered(const QSettings &settings)
{
    return Parse(settings.value(QLatin1String(kSettingsKey)).toString().toLatin1().constData());
}

void Remember(QSettings &settings, Lang lang)
{
    settings.setValue(QLatin1String(kSettingsKey), lang == Lang::English ? QStringLiteral("en") : QStringLiteral("ja"));
    settings.sync(); // kept even if the program does not end normally
}

bool Install(Lang lang)
{
    if (lang == Lang::English)
        return Load(QStringLiteral("rasterscope_en"), QStringLiteral(":/i18n"));
    // Qt's file, print and message dialogs come from the system's catalogue
    // (qt6-translations-l10n); without it they stay in Qt's English.
    Load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, so Qt searches it before its own catalogue. Only this result is returned: a
    // system without qtbase_ja still succeeds.
    return Load(QStringLiteral("rasterscope_ja"), QStringLiteral(":/i18n"));
}

} // namespace Language
