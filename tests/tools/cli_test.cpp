// The command lines of plxsim and plxws as scripts use them, and the JSON text the tools share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cp932.h"
#include "jsontext.h"
#include "tempdir.h"
#include "workspacefile.h"

namespace {

struct Outcome {
    int Status = -1;
    std::string Out, Err;
};

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs `program` with `args` in `dir`, its output and errors caught in files there.
Outcome RunTool(const char *program, const std::vector<std::string> &args, const TempDir &dir)
{
    const std::string out = dir.File(".out"), err = dir.File(".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.Path.c_str()) != 0)
            ::_exit(127);
        std::vector<char *> argv {const_cast<char *>(program)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return {};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

std::string Joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += " " + a;
    return s;
}

struct RefusedCase {
    std::vector<std::string> Args;
    const char *Err;
};

void ExpectRefused(const char *program, const std::vector<RefusedCase> &cases)
{
    for (const RefusedCase &c : cases) {
        TempDir dir;
        const Outcome run = RunTool(program, c.Args, dir);
        EXPECT_EQ(run.Status, 2) << Joined(c.Args);
        EXPECT_EQ(run.Err, c.Err) << Joined(c.Args);
        EXPECT_EQ(run.Out, "") << Joined(c.Args);
        EXPECT_EQ(dir.Count(), 2u) << "nothing written but the caught output:" << Joined(c.Args);
    }
}

// Every option of the table appears in the generated help, which is the only output.
void ExpectHelpLists(const char *program, const std::vector<std::string> &options)
{
    for (const char *flag : {"--help", "-h"}) {
        TempDir dir;
        const Outcome run = RunTool(program, {"--bogus", flag}, dir);
        EXPECT_EQ(run.Status, 0) << flag;
        EXPECT_EQ(run.Err, "");
        for (const std::string &o : options)
            EXPECT_NE(run.Out.find(o + " "), std::string::npos) << o << " missing from:\n" << run.Out;
    }
}

TEST(PlxsimCommandLine, RefusesWithTheMessagesScriptsKnow)
{
    ExpectRefused(PLXSIM_BINARY,
        {
            {{}, "plxsim: --out FILE is required (see --help)\n"},
            {{"--out", "a.plx", "--now"}, "plxsim: --now needs --duration, --records or --size\n"},
            {{"--out", "a.plx", "--speed", "0"},
                "plxsim: rates must not be negative; trial, interval and speed must be positive\n"},
            {{"--out", "a.plx", "--rate", "-1"},
                "plxsim: rates must not be negative; trial, interval and speed must be positive\n"},
            {{"--out", "a.plx", "--channels", "129"}, "plxsim: bad value '129' for --channels\n"},
            {{"--out", "a.plx", "--units", "2.5"}, "plxsim: bad value '2.5' for --units\n"},
            {{"--out", "a.plx", "--seed", "x"}, "plxsim: bad value 'x' for --seed\n"},
            {{"--out", "a.plx", "--size", "10x"}, "plxsim: bad value '10x' for --size\n"},
            {{"--out", "a.plx", "--duration", ""}, "plxsim: bad value '' for --duration\n"},
            {{"--out", "a.plx", "--duration"}, "plxsim: option --duration needs a value (see --help)\n"},
            {{"--frob", "1", "--out", "a.plx"}, "plxsim: unknown option --frob (see --help)\n"},
            // The first problem in the order typed is the one reported.
            {{"--frob", "1", "--channels", "0"}, "plxsim: unknown option --frob (see --help)\n"},
            {{"--channels", "0", "--frob", "1"}, "plxsim: bad value '0' for --channels\n"},
            {{"--channels", "0", "--out"}, "plxsim: bad value '0' for --channels\n"},
        });
}

TEST(PlxsimCommandLine, HelpListsEveryOption)
{
    ExpectHelpLists(PLXSIM_BINARY,
        {"--out", "--now", "--duration", "--records", "--size", "--seed", "--ad-frequency", "--channels", "--units",
            "--rate", "--peak", "--conditions", "--trial-ms", "--iti-ms", "--start-word", "--condition-base",
            "--end-word", "--waveform-words", "--slow-channels", "--event-channels", "--speed", "--chunk"});
}

// A repeated option's last value counts; values may be negative or 0x-hexadecimal, as strtod reads them.
TEST(PlxsimCommandLine, TheLastOfARepeatedOptionCounts)
{
    TempDir dir;
    const std::vector<std::string> common {"--now", "--duration", "5", "--start-word", "-5", "--seed", "0x10"};
    const auto file = [&](const std::string &name, std::vector<std::string> extra) {
        std::vector<std::string> args {"--out", name};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = RunTool(PLXSIM_BINARY, args, dir);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out.rfind(name + ": ", 0), 0u) << run.Out;
        return Slurp(dir.File(name));
    };
    const std::string twice = file("twice.plx", {"--channels", "3", "--channels", "2"});
    EXPECT_EQ(twice, file("two.plx", {"--channels", "2"}));
    EXPECT_NE(twice, file("three.plx", {"--channels", "3"}));
    EXPECT_EQ(file("hex.plx", {"--channels", "2", "--seed", "16"}), twice);
}

TEST(PlxwsCommandLine, RefusesWithTheMessagesScriptsKnow)
{
    ExpectRefused(PLXWS_BINARY,
        {
            {{}, "plxws: --out and at least one --window are needed (see --help)\n"},
            {{"--window", "1:1"}, "plxws: --out and at least one --window are needed (see --help)\n"},
            {{"--out", "w.plxws", "--window", "0:1"},
                "plxws: --window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:5"},
                "plxws: --window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--columns", "33"},
                "plxws: --columns takes 1 to 32 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--cell", "49x300"},
                "plxws: --cell takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window"}, "plxws: --window needs a value (see --help)\n"},
            {{"--out", "w.plxws", "--window="}, "plxws: --window= needs a value (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--frob", "2"}, "plxws: unknown option --frob (see --help)\n"},
        });
}

TEST(PlxwsCommandLine, HelpListsEveryOption)
{
    ExpectHelpLists(PLXWS_BINARY, {"--out", "--window", "--columns", "--cell"});
}

TEST(PlxwsCommandLine, WindowsInTheOrderGivenOnTheGrid)
{
    TempDir dir;
    const Outcome run = RunTool(PLXWS_BINARY,
        {"--out", "g.plxws", "--window", "1:1", "--window", "2:0:視覚野 V1", "--window", "128:4", "--columns", "5",
            "--columns", "2", "--cell", "300x200"},
        dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
    const std::string bytes = Slurp(dir.File("g.plxws"));
    const workspace::WorkspaceReadResult read
        = workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
    ASSERT_EQ(read.Outcome, workspace::ReadOutcome::Ok) << read.Message;
    const auto &w = read.Workspace.Windows;
    ASSERT_EQ(w.size(), 3u);
    struct Expected {
        const char *Title;
        int Channel, Unit, X, Y;
    } expected[] = {{"ch1 unit 1", 1, 1, 0, 0}, {"視覚野 V1", 2, 0, 300, 0}, {"ch128 unit 4", 128, 4, 0, 200}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(workspace::Cp932ToUtf8(w[i].Title), expected[i].Title);
        EXPECT_EQ(w[i].Channel, expected[i].Channel);
        EXPECT_EQ(w[i].Unit, expected[i].Unit);
        EXPECT_EQ(w[i].X, expected[i].X) << i;
        EXPECT_EQ(w[i].Y, expected[i].Y) << i;
        EXPECT_EQ(w[i].W, 300);
        EXPECT_EQ(w[i].H, 200);
    }
}

// The bytes scripts have read since the tools wrote JSON by hand.
TEST(JsonText, WritesTheToolsFormat)
{
    using J = nlohmann::ordered_json;
    struct Case {
        J Value;
        const char *Text;
    } cases[] = {
        {J(8.0), "8"},
        {J(1000.0 / 42.0), "23.80952380952381"},
        {J(0.1), "0.1"},
        {J(1e-7), "1e-07"},
        {J(4294967295u), "4294967295"},
        {J(-32768), "-32768"},
        {J(nullptr), "null"},
        {J::array(), "[]"},
        {J {{"z", 1}, {"a", J::array({1, 2})}, {"m", {{"k", true}}}}, R"({"z":1,"a":[1,2],"m":{"k":true}})"},
        {J("q\"b\\s\tc\x01\x7f視"), "\"q\\\"b\\\\s\\u0009c\\u0001\x7f視\""},
        // Bytes that are not UTF-8 go out as they are.
        {J(std::string("\xff\x81")), "\"\xff\x81\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toolcli::JsonText(c.Value), c.Text);
}

} // namespace
