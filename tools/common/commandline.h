#pragma once

#include <functional>
#include <memory>
#include <string>

// CLI11 is all headers, and costly to compile: only commandline.cpp reads them.
namespace CLI {
class App;
class Option;
} // namespace CLI

namespace toolcli {

// What a command line came to, in order of precedence: the first problem in the order the
// arguments were typed is the one to report.
struct ParseResult {
    enum class Kind {
        Run, // every option taken
        Help, // --help or -h anywhere
        Version, // --version anywhere, and no --help
        Refused, // an option's value was refused; Text is the option's own message
        Unknown, // Text: the first argument no option or positional took
        MissingValue, // Text: the last argument, an option that needs a value
        Other, // Text: the library's own message (a flag given a value it cannot read, ...)
    };
    Kind What = Kind::Run;
    std::string Text;
    std::string Option; // Refused: the option refused, as Text names it first ("--bin-ms: ...")
    std::string Also {}; // Refused: another option Text names, whose default does not fit Option
};

// A problem with the options, found once they are read; `option` when it is that option's, and
// `also` another option the text names.
ParseResult Refused(std::string text, std::string option = {}, std::string also = {});

// How a tool words a command line it does not run, where the tools differ.
struct Wording {
    std::string Program; // a problem is printed after "NAME: "
    // The problem of an argument no option took that is no option either; unset: "unknown option A".
    std::function<std::string(const std::string &argument)> Stray;
    std::string MissingValue; // before "--x needs a value"
    bool HelpAfterRefusal = true; // " (see --help)" after a refusal too, not only after a typing error
    // An option as a refusal names it; unset: as typed ("--bin-ms").
    std::function<std::string(const std::string &option)> Name;
    std::string NoHelp; // set: --help and --version are refused with this problem
};

// What a command line that does not run comes to.
struct Refusal {
    int Status = 0; // 0 for help or version, 2 for a problem
    std::string Output; // the help or version text, for standard output
    std::string Problem; // in the tool's words, without its name
    std::string Line; // the problem as printed on standard error: "NAME: PROBLEM (see --help)"
};

// An option as defined, to place it in the help and to ask whether it was given.
class Option
{
public:
    explicit Option(CLI::Option *option) : Option_(option) { }
    // Listed under this heading in the help.
    Option Group(const std::string &heading) const;
    // The value's name in the help ("" for none).
    Option TypeName(const std::string &name) const;
    // Given on the command line just parsed.
    bool Given() const;
    // As typed to give it, e.g. "--channel".
    std::string Name() const;

private:
    CLI::Option *Option_;
};

// The tools' options on CLI11, with the conventions their scripts know: a repeated option's
// last value counts, each value is checked as it is read by a function that takes it or says
// why not, --help prints the text CLI11 makes from the same option table, and --version the
// tool's name and the project's version.
class CommandLine
{
public:
    // Takes a value, or returns the message that refuses it.
    using Accept = std::function<std::string(const std::string &value)>;

    CommandLine(const std::string &name, const std::string &description);
    ~CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // An option with one value, e.g. "--channel" or "-o".
    Option Value(const std::string &name, const std::string &valueName, const std::string &help, Accept accept);
    Option Flag(const std::string &name, bool &target, const std::string &help);
    // The one positional argument, e.g. the data file.
    Option Positional(const std::string &name, std::string &target, const std::string &help);

    // Text under the options in the help.
    void Footer(const std::string &text);
    // The library's own parser, for options defined on it elsewhere (a served session's web page).
    CLI::App &App() { return *App_; }

    ParseResult Parse(int argc, const char *const *argv);
    std::string Help() const;
    std::string Version() const;

private:
    std::unique_ptr<CLI::App> App_;
    std::string Refusal_;
    std::string Refused_; // the option of the refusal
    // Arguments no option took before the refusal: then those came first.
    std::size_t UnknownBeforeRefusal_ = 0;
};

// What to say of a command line that did not come to Run, and its exit status.
Refusal Refuse(const ParseResult &r, const CommandLine &cl, const Wording &w);
// Prints it: the help or version on standard output, a problem on standard error; its status.
int Report(const Refusal &r);

// A decimal or 0x-hexadecimal unsigned number filling the whole text.
bool ParseUnsigned(const std::string &text, std::uint32_t &out, bool hexadecimal);

} // namespace toolcli
