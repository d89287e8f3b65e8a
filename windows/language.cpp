/*
 * Settles the interface language in two steps: Take reads it from the command line or the
 * environment and needs no Qt application, while Install hangs a translator on one that must
 * already exist. Take compacts argv in place, so it has to run before whatever else parses the
 * arguments.
 */
#include "language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <cstring>

namespace Language {
namespace {

std::optional<Lang> Parse(const char *name)
{
    if (std::strcmp(name, "ja") == 0)
        return Lang::Japanese;
    if (std::strcmp(name, "en") == 0)
        return Lang::English;
    return std::nullopt;
}

std::optional<Lang> Refuse(std::string &error, std::string text)
{
    error = std::move(text);
    return std::nullopt;
}

} // namespace

std::optional<Lang> Take(int &argc, char **argv, std::string &error)
{
    const char *chosen = nullptr;
    // The write index never passes i, so kept arguments slide down over removed ones: {prog,
    // --lang, en, x} becomes {prog, x} with argc 2.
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

    // An empty "--lang=" still counts as chosen and is refused, while an empty environment
    // variable counts as unset.
    if (chosen) {
        if (const std::optional<Lang> lang = Parse(chosen))
            return lang;
        return Refuse(error, std::string("unknown language ") + chosen + " for --lang (ja or en)");
    }
    const char *env = std::getenv("RASTERSCOPE_LANG");
    if (!env || !*env)
        return Lang::Japanese;
    if (const std::optional<Lang> lang = Parse(env))
        return lang;
    return Refuse(error, std::string("unknown language ") + env + " in RASTERSCOPE_LANG (ja or en)");
}

bool Install(Lang lang)
{
    if (lang == Lang::Japanese)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/rasterscope_en.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace Language
