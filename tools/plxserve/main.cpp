// plxserve: follows a growing recording with a workspace's analysis items (or the conditions
// given) and the unit table, as rasterscope would, with no window, and serves their numbers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "access.h"
#include "analysisitem.h"
#include "analysisoptions.h"
#include "commandline.h"
#include "dataproc.h"
#include "overviewitem.h"
#include "paths.h"
#include "ranged.h"
#include "refreshcycle.h"
#include "servedsession.h"
#include "servehub.h"
#include "session.h"
#include "sessionreport.h"
#include "webserve.h"
#include "workspacedump.h"
#include "zmqsink.h"

namespace {

const char kDescription[]
    = "Follows REC.plx while it grows, as rasterscope does, with the analysis windows of WORKSPACE.plxws\n"
      "(or an analysis item per --analysis on the --cond conditions) and the unit table (on the\n"
      "workspace's unit overview conditions, or the --cond conditions), with no window, and publishes\n"
      "their numbers over ZeroMQ after each refresh. It prints where it listens, one line each:\n"
      "\"zmq ENDPOINT\", \"zmq-state ENDPOINT\", and \"token TOKEN\" when it made one up.\n"
      "  plxserve REC.plx [WORKSPACE.plxws] [--cond V/M[:NAME] ...] [--analysis CH:UNIT ...] [options]";

const char kFooter[]
    = "Messages: two frames, the topic and a JSON object with schema, seq (1, 2, ... over every\n"
      "message: a gap is a message missed), total_read, newest_ms, sent_ms and the payload.\n"
      "Topics: units (payload units: plxpeth --units' array, with conditions beside), analysis.ID\n"
      "(payload analysis: plxpeth --cond's object, with id and count_from beside) and decision\n"
      "(payload decision: event significant, trials_needed_reached_zero, stopped_growing,\n"
      "growing_again or new_recording, once each, in order). plxpeth --until-record TOTAL_READ\n"
      "(and --from-record COUNT_FROM) with the same settings gives the same numbers.\n"
      "A request \"state\" to --zmq-state is answered [\"state\", topic, JSON, ...]: the last message\n"
      "of every topic. Every socket binds 127.0.0.1 unless told otherwise; any other address needs\n"
      "a token (--token, --token-file, else one made up and printed), given by a client as the\n"
      "password of ZeroMQ's PLAIN mechanism, user name rasterscope.\n"
      "\n"
      "Exit status: 0 stopped by SIGINT or SIGTERM; 1 the recording cannot be read; 2 bad arguments,\n"
      "a workspace that cannot be read, or an endpoint that cannot be bound.";

// What the command line asks for, with the defaults that hold when an option is absent. IdleS is
// in seconds, while its default comes from a constant in milliseconds; main multiplies it by 1000
// again for the session.
struct Options {
    std::string File;
    std::string Workspace;
    AnalysisOptions Analysis;
    std::vector<std::pair<int, int>> Items; // --analysis CH:UNIT
    int RefreshMs = TRefreshCycle::kDefaultPeriodMs;
    int IdleS = TServedSession::kDefaultIdleMs / 1000;
    ZmqOptions Zmq;
    AccessOptions Access;
    WebOptions Web;
    bool Stats = false;
};

// Makes the handler of a plain text option. It holds a reference to target, which must therefore
// outlive the parser; the empty string it returns means the value was accepted.
toolcli::CommandLine::Accept Text(std::string &target)
{
    return [&target](const std::string &v) {
        target = v;
        return std::string();
    };
}

void DefineOptions(toolcli::CommandLine &cl, Options &o)
{
    cl.Positional("REC", o.File, "the recording, REC.plx").TypeName("");
    cl.Positional("WORKSPACE", o.Workspace, "a workspace, WORKSPACE.plxws: its analysis windows and unit overview")
        .TypeName("");
    cl.Value("--analysis", "CH:UNIT", "an analysis item of this channel and unit on the --cond conditions (repeatable)",
        [&o](const std::string &v) {
            // Splits at the first colon: "3:1" gives channel 3 and unit 1. A part above 0x7FFF
            // (32767) is refused, so "32768:1" fails and the casts to int below lose nothing.
            const auto colon = v.find(':');
            std::uint32_t ch = 0, unit = 0;
            if (colon == std::string::npos || !toolcli::ParseUnsigned(v.substr(0, colon), ch, false)
                || !toolcli::ParseUnsigned(v.substr(colon + 1), unit, false) || ch > 0x7FFF || unit > 0x7FFF)
                return "--analysis: '" + v + "' is not CH:UNIT";
            o.Items.emplace_back(static_cast<int>(ch), static_cast<int>(unit));
            return std::string();
        });
    cl.Value("--refresh-ms", "MS", "read and publish every MS ms, 100 to 10000 (default 2000)",
        Ranged("--refresh-ms", {100, 10000}, false, [&o](std::uint32_t x) { o.RefreshMs = static_cast<int>(x); }));
    cl.Value("--idle-s", "S", "the recording has stopped once S seconds pass without a record, 1 to 3600 (default 10)",
        Ranged("--idle-s", {1, 3600}, false, [&o](std::uint32_t x) { o.IdleS = static_cast<int>(x); }));
    cl.Flag("--stats", o.Stats, "at the end, how much of the time reading, folding and publishing took");
    const std::string serving = "Serving";
    cl.Value("--zmq", "ENDPOINT", "the PUB socket (default tcp://127.0.0.1:5557; a port * is chosen free)",
          Text(o.Zmq.Endpoint))
        .Group(serving);
    cl.Value("--zmq-state", "ENDPOINT", "a REP socket answering \"state\" with the last message of every topic",
          Text(o.Zmq.StateEndpoint))
        .Group(serving);
    cl.Value("--token", "TOKEN", "the token clients give (needed off 127.0.0.1; else one is made up and printed)",
          Text(o.Access.Token))
        .Group(serving);
    cl.Value("--token-file", "FILE", "the token, read from a file", Text(o.Access.TokenFile)).Group(serving);
    AddWebOptions(cl.App(), o.Web, false);
    DefineAnalysisOptions(cl, o.Analysis);
    cl.Footer(kFooter);
}

// Checks what no single option can check for itself: which options go together. It fills items
// only when --cond was given; otherwise the analysis items come from the workspace alone.
toolcli::ParseResult Settle(Options &o, std::vector<AnalysisSettings> &items)
{
    if (o.File.empty())
        return toolcli::Refused("no recording given");
    if (o.Analysis.UntilRecord != 0 || o.Analysis.FromRecord != 0)
        return toolcli::Refused(
            "plxserve follows the whole recording: it takes neither --until-record nor --from-record");
    if (!o.Items.empty() && !o.Analysis.Given)
        return toolcli::Refused("--analysis needs --cond");
    if (o.Analysis.Given) {
        for (const auto &[ch, unit] : o.Items) {
            // Each item is settled on its own copy, so the channel and unit of one do not carry
            // over into the next, nor into the unit table settled from o.Analysis at the end.
            AnalysisOptions one = o.Analysis;
            if (toolcli::ParseResult r = SettleAnalysis(one, ch, unit); r.What != toolcli::ParseResult::Kind::Run)
                return r;
            items.push_back(one.Settings);
        }
        return SettleUnitTable(o.Analysis);
    }
    return {};
}

// All the signal handler touches. Leaving Qt's event loop is not safe inside a handler, so a timer
// in main polls this flag and quits from there.
std::atomic<bool> gStop {false};
extern "C" void OnStop(int)
{
    gStop = true;
}

// The refresh's own time: from its read until every item has folded it in (the last paint
// slice, of no view, follows the fold at once), or to its end when nothing waits.
class TBusyTrace : public TRefreshTraceSink
{
public:
    // A refresh that begins while the last is still open restarts the clock: the unfinished one is
    // neither timed nor counted.
    void Begin(bool) override
    {
        Clock.start();
        Open = true;
    }
    // With work pending the clock runs on, and RepaintDone closes the refresh instead.
    void End(std::uint32_t, std::uint32_t, bool, bool pending) override
    {
        if (!pending)
            Close();
    }
    void RepaintDone() override { Close(); }
    // Totals over the closed refreshes, in nanoseconds; main reads them once the event loop has
    // ended.
    std::uint64_t Ns = 0;
    std::uint64_t Count = 0;

private:
    void Close()
    {
        // A repaint can come with no refresh open, such as after End has closed it already; this
        // keeps it from being counted twice.
        if (!Open)
            return;
        Open = false;
        Ns += static_cast<std::uint64_t>(Clock.nsecsElapsed());
        ++Count;
    }
    QElapsedTimer Clock;
    bool Open = false;
};

int Fail(int status, const std::string &text)
{
    std::fprintf(stderr, "plxserve: %s\n", text.c_str());
    return status;
}

// The unit table's conditions of a new rasterscope session: a new analysis window's.
AnalysisSettings NewSettings()
{
    AnalysisSettings s;
    s.Conditions = {{kNewWindowParam.Event, kNewWindowParam.EventMask, std::string(), 0}};
    return s;
}

} // namespace

// The order of the steps matters: arguments, workspace, token and recording are settled before a
// socket opens, so a bad run ends without having listened. Locals are destroyed in reverse, so the
// session goes before the hub and the store it refers to.
int main(int argc, char **argv)
{
    Options o;
    std::vector<AnalysisSettings> items;
    {
        // The parser holds references into o, so it lives in a block of its own that ends while o
        // is still there.
        toolcli::CommandLine cl("plxserve", kDescription);
        DefineOptions(cl, o);
        toolcli::ParseResult r = cl.Parse(argc, argv);
        // Settle's refusals take the same path as the parser's own, and so are worded and reported
        // alike.
        if (r.What == toolcli::ParseResult::Kind::Run)
            r = Settle(o, items);
        if (r.What != toolcli::ParseResult::Kind::Run) {
            toolcli::Wording w;
            w.Program = "plxserve";
            w.Stray = [](const std::string &) { return std::string("more than a recording and a workspace given"); };
            return toolcli::Report(toolcli::Refuse(r, cl, w));
        }
    }
    WorkspaceWindows workspace;
    if (!o.Workspace.empty()) {
        std::string error;
        if (!ReadWorkspaceWindows(o.Workspace, workspace, error))
            return Fail(2, o.Workspace + ": " + error);
        // Only a warning: the run goes on with no analysis windows from the workspace, as a
        // damaged extension leaves that state at its defaults.
        if (!workspace.ExtensionProblem.empty())
            std::fprintf(stderr, "plxserve: %s: %s\n", o.Workspace.c_str(), workspace.ExtensionProblem.c_str());
    }
    std::string problem;
    bool generated = false;
    if (!SettleServeToken(o.Access, {o.Zmq.Endpoint, o.Zmq.StateEndpoint}, o.Web.Http, o.Zmq.Token, generated, problem))
        return Fail(2, problem);
    o.Web.Token = o.Zmq.Token; // the page shares the sockets' token
    if (generated)
        std::printf("token %s\n", o.Zmq.Token.c_str());

    // The recording first: nothing listens for one that cannot be read.
    TPlxData store;
    // The outcome is judged from the store itself, by RefuseRecording below.
    store.ReadDataFile(o.File.c_str());
    // In plxpeth's words, each problem its own; any of them ends the run.
    if (const auto refusal = toolcli::RefuseRecording(store, o.File))
        return Fail(1, refusal->Text);

    QCoreApplication app(argc, argv);
    // The hub outlives the session that sends to it and owns every sink.
    TServeHub hub;
    // The callback answers state requests from the hub, which it holds by reference; the hub is
    // therefore declared first.
    std::unique_ptr<TZmqSink> zmq = TZmqSink::Start(
        o.Zmq, [&hub] { return hub.State(); }, problem);
    if (!zmq)
        return Fail(2, problem);
    // Printed before the move below, which leaves zmq null. The flush also sends the token line:
    // output to a pipe is buffered, and a program waiting there for the endpoint would otherwise
    // not see it.
    std::fputs(zmq->Where().c_str(), stdout);
    std::fflush(stdout);
    hub.Add(std::move(zmq));
    try {
        // A null result means there is no web sink to add; a failure to start arrives as an
        // exception and ends the run with status 2.
        if (std::unique_ptr<TServeSink> web = StartWeb(o.Web)) {
            std::fflush(stdout);
            hub.Add(std::move(web));
        }
    } catch (const std::runtime_error &e) {
        return Fail(2, e.what());
    }

    TSessionReport report;
    auto busy = std::make_unique<TBusyTrace>();
    // Taken before ownership passes to the session. Moving the pointer leaves the object where it
    // is, so the totals can be read through this reference at the end.
    const TBusyTrace &trace = *busy;
    TSession session(store, report, o.Analysis.Given ? o.Analysis.Settings : NewSettings(), std::move(busy));
    TServedSession served(session, hub, o.IdleS * 1000);
    // Kept in step with the workspace's windows: made[k] is the item of Windows[k], which the
    // search for the overview's source relies on.
    std::vector<TAnalysisItem *> made;
    for (const AnalysisWindowState &w : workspace.Analysis.Windows) {
        TAnalysisItem *item = session.AddAnalysis(w.Settings, w.Look);
        item->SetCountFrom(w.CountFrom);
        made.push_back(item);
    }
    for (const AnalysisSettings &s : items)
        session.AddAnalysis(s);
    // The unit overview as the workspace keeps it, unless conditions are given.
    if (const std::optional<OverviewState> &overview = workspace.Analysis.Overview; overview && !o.Analysis.Given) {
        if (overview->Settings)
            session.Overview().SetOwnSettings(*overview->Settings);
        // The source is stored as a window title. The first window with that title wins; an empty
        // or unmatched title sets no source.
        for (std::size_t k = 0; k < made.size(); ++k)
            if (!overview->Source.empty() && workspace.Analysis.Windows[k].Title == overview->Source) {
                session.Overview().SetSource(made[k]);
                break;
            }
    }
    // Numbered in the order of the workspace's windows, then of --analysis.
    for (TSessionItem *item : session.Items())
        if (const auto *a = qobject_cast<TAnalysisItem *>(item))
            served.IdOf(a);

    report.Guard([&store] { store.Update(); });
    session.Refresh().SetRefreshPeriod(o.RefreshMs);
    session.Refresh().StartCatchUp();

    // Installed only after the setup, so a signal during a long first read does not wait for the
    // event loop to start.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, &app, [] {
        if (gStop)
            QCoreApplication::quit();
    });
    // Looks at the flag ten times a second, so a stop takes effect within about 100 ms when the
    // loop is free. quit makes exec return 0, the status for a stop by signal.
    stop.start(100);
    QElapsedTimer wall;
    wall.start();
    const int status = QCoreApplication::exec();
    if (o.Stats) {
        const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
        // Nanoseconds to milliseconds, plus the publishing time. The share below divides by
        // seconds * 10, which is milliseconds / 100: 500 ms busy in 20 s is 500 / 200 = 2.5 %. The
        // wall clock starts after the setup, and a run of zero length gives 0.
        const double busyMs = static_cast<double>(trace.Ns) * 1e-6 + served.PublishMs();
        // Goes to standard error, as standard output carries the lines that tell clients where to
        // connect.
        std::fprintf(stderr,
            "plxserve: %llu refreshes in %.1f s: reading and folding %.1f ms, publishing %.1f ms (%llu times, %llu "
            "messages): %.2f %% of the time\n",
            static_cast<unsigned long long>(trace.Count), seconds, static_cast<double>(trace.Ns) * 1e-6,
            served.PublishMs(), static_cast<unsigned long long>(served.Publishes()),
            static_cast<unsigned long long>(served.Sent()), seconds > 0 ? busyMs / (seconds * 10.0) : 0.0);
    }
    return status;
}
