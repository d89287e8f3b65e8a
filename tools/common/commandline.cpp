/*
 * Wraps the CLI11 parser so that each tool gets one classified result instead of the library's
 * exceptions. Options are defined first, then Parse runs them and sorts the outcome into a
 * ParseResult, Refuse turns that into the tool's wording and exit status, and Report prints it.
 * The value callbacks and Parse share the refusal fields of the object, which Parse does not
 * reset, so one object serves one command line.
 */
#include "commandline.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>

namespace toolcli {

Option Option::Group(const std::string &heading) const
{
    Option_->group(heading);
    return *this;
}

Option Option::TypeName(const std::string &name) const
{
    Option_->type_name(name);
    return *this;
}

// Meaningful only after Parse has reached the library: when help or version is answered, nothing
// has been read and this is false.
bool Option::Given() const
{
    return Option_->count() > 0;
}

std::string Option::Name() const
{
    return Option_->get_name();
}

CommandLine::CommandLine(const std::string &name, const std::string &description)
    : App_(std::make_unique<CLI::App>(description, name))
{
    // Set before any option is added, because CLI11 copies these defaults into an option when it
    // is created.
    App_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Answered before parsing, as --help is; defined so that the help lists it.
    App_->add_flag("--version")->description("the program's version");
    // Unknown arguments are collected and reported in the tool's own words.
    App_->allow_extras();
}

// Defined here, where CLI::App is a complete type, as the unique_ptr needs that to delete it.
CommandLine::~CommandLine() = default;

Option CommandLine::Value(const std::string &name, const std::string &valueName, const std::string &help, Accept accept)
{
    const auto take = [this, name, accept = std::move(accept)](const std::string &value) {
        if (!Refusal_.empty())
            return; // the first refusal is the one reported
        // An accepted value leaves this empty, so the two fields below count only when it is not.
        // With a repeated option every value passes through here, so a bad first value is refused
        // even if a good one follows.
        Refusal_ = accept(value);
        Refused_ = name;
        UnknownBeforeRefusal_ = App_->remaining_size();
    };
    // Taken as soon as it is read, so that a refusal is known in the order of the arguments.
    return Option(App_->add_option_function<std::string>(name, take, help)->type_name(valueName)->trigger_on_parse());
}

Option CommandLine::Flag(const std::string &name, bool &target, const std::string &help)
{
    return Option(App_->add_flag(name, target, help));
}

Option CommandLine::Positional(const std::string &name, std::string &target, const std::string &help)
{
    return Option(App_->add_option(name, target, help));
}

ParseResult CommandLine::Parse(int argc, const char *const *argv)
{
    // Looks at every argument, even one standing as another option's value, so "-o -h" gives help.
    // The first loop finishes before the second starts, which is why help wins over version.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return {ParseResult::Kind::Help, {}, {}};
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version")
            return {ParseResult::Kind::Version, {}, {}};
    std::string libraryMessage;
    bool missingValue = false;
    try {
        App_->parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // The library stops at an option that is last on the line and needs a value (also
        // when typed as "--name=").
        const std::string typed = argc > 1 ? argv[argc - 1] : "";
        // Cuts a typed "--name=" down to "--name" for the lookup; without an equals sign, find
        // gives npos and the whole argument is used. A flag expects no items, so it is not taken
        // for a missing value.
        const CLI::Option *last = App_->get_option_no_throw(typed.substr(0, typed.find('=')));
        missingValue = last && last->get_items_expected_min() > 0;
        libraryMessage = e.what();
    }
    const std::vector<std::string> unknown = App_->remaining();
    // A refusal counts only if nothing unknown came before it. For "--foo --channel x", with --foo
    // unknown and x refused, one argument was left over at the refusal, so --foo is reported
    // below; in the other order the refusal is.
    if (!Refusal_.empty() && UnknownBeforeRefusal_ == 0)
        return {ParseResult::Kind::Refused, Refusal_, Refused_};
    if (!unknown.empty())
        return {ParseResult::Kind::Unknown, unknown.front(), {}};
    if (missingValue)
        return {ParseResult::Kind::MissingValue, argv[argc - 1], {}};
    if (!libraryMessage.empty())
        return {ParseResult::Kind::Other, libraryMessage, {}};
    return {};
}

void CommandLine::Footer(const std::string &text)
{
    App_->footer(text);
}

std::string CommandLine::Help() const
{
    return App_->help();
}

std::string CommandLine::Version() const
{
    return App_->get_name() + " " RASTERSCOPE_VERSION "\n";
}

ParseResult Refused(std::string text, std::string option, std::string also)
{
    return {ParseResult::Kind::Refused, std::move(text), std::move(option), std::move(also)};
}

// Fills either Output, with status 0, or Problem and Line, with status 2; Run leaves everything
// empty.
Refusal Refuse(const ParseResult &r, const CommandLine &cl, const Wording &w)
{
    using Kind = ParseResult::Kind;
    Refusal out;
    bool seeHelp = true;
    switch (r.What) {
    case Kind::Run:
        return out;
    case Kind::Help:
    case Kind::Version:
        if (w.NoHelp.empty()) {
            out.Output = r.What == Kind::Help ? cl.Help() : cl.Version();
            return out;
        }
        out.Problem = w.NoHelp;
        break;
    case Kind::Unknown:
        out.Problem = r.Text.starts_with('-') || !w.Stray ? "unknown option " + r.Text : w.Stray(r.Text);
        break;
    case Kind::MissingValue:
        out.Problem = w.MissingValue + r.Text + " needs a value";
        break;
    case Kind::Refused:
        seeHelp = w.HelpAfterRefusal;
        out.Problem = r.Text;
        // Only a leading option name is reworded, so a text that begins otherwise stays as it is.
        if (w.Name && !r.Option.empty() && r.Text.starts_with(r.Option))
            out.Problem = w.Name(r.Option) + r.Text.substr(r.Option.size());
        if (w.Name && !r.Also.empty()) {
            const std::string also = w.Name(r.Also);
            // Searching resumes behind the inserted name; otherwise a replacement that itself
            // contains the option would be found again without end.
            for (auto at = out.Problem.find(r.Also); at != std::string::npos;
                 at = out.Problem.find(r.Also, at + also.size()))
                out.Problem.replace(at, r.Also.size(), also);
        }
        break;
    case Kind::Other:
        out.Problem = r.Text;
        break;
    }
    out.Status = 2;
    out.Line = w.Program + ": " + out.Problem + (seeHelp ? " (see --help)" : "") + "\n";
    return out;
}

int Report(const Refusal &r)
{
    // Refuse leaves at least one of the two texts empty, and an empty one prints nothing.
    std::fputs(r.Output.c_str(), stdout);
    std::fputs(r.Line.c_str(), stderr);
    return r.Status;
}

bool ParseUnsigned(const std::string &text, std::uint32_t &out, bool hexadecimal)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    int base = 10;
    // The prefix is skipped by hand because from_chars does not accept it. "0x1F" gives 31, while
    // a bare "0x" is read as decimal and fails at the x.
    if (hexadecimal && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    // Signs, spaces and values above 32 bits fail here, and the end check rejects trailing text.
    // "12a" returns false but has already written 12 to out, so callers must not use out after a
    // failure.
    const auto r = std::from_chars(begin, end, out, base);
    return begin != end && r.ec == std::errc() && r.ptr == end;
}

} // namespace toolcli
