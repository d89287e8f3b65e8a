// plxnwb: a recording and its analysis as an NWB file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "analysisoptions.h"
#include "commandline.h"
#include "dataproc.h"
#include "h5writer.h"
#include "nwbexport.h"
#include "paths.h"
#include "unitoverview.h"

namespace {

const char kDescription[]
    = "Reads FILE.plx as plxpeth --units does (blocks in the last 200 bytes wait unless --to-end) and\n"
      "writes it as an NWB 2.6.0 file: every unit's spike times, the strobed events and, with --cond,\n"
      "the counted trials, each unit's response to each condition and its PETH.\n"
      "  plxnwb FILE.plx --out OUT.nwb [--cond V/M[:NAME] ...] [options]";

const char kFooter[] = "The file: /units (channel, unit, spike_times = tick / ADFrequency, obs_intervals),\n"
                       "/acquisition/strobed_events, and with --cond /intervals/trials (start_time = trigger - pre,\n"
                       "stop_time = trigger + post, condition, condition_value, condition_mask, trigger_time) and\n"
                       "/processing/rasterscope with the tables responses (plxpeth --units' fields per unit and\n"
                       "condition) and peths (rate_hz and sem_hz per bin). It is written to a temporary name beside\n"
                       "OUT.nwb and renamed once whole.\n"
                       "\n"
                       "Exit status: 0 success; 1 a recording that cannot be read, is damaged, or holds a block of\n"
                       "unknown type (nothing is written); 2 bad arguments, or the file cannot be written.";

// Filled during the parse through references held by the option callbacks, then only read.
// Analysis.UntilRecord later decides whether main tries a windowed read first.
struct Options {
    std::string File, Out;
    bool ToEnd = false;
    AnalysisOptions Analysis;
    nwb::Metadata Meta;
};

toolcli::Wording Wording()
{
    toolcli::Wording w;
    w.Program = "plxnwb";
    w.Stray = [](const std::string &) { return std::string("more than one data file given"); };
    return w;
}

// An option's text, refused with `problem` when it says what is wrong with it.
toolcli::CommandLine::Accept Text(
    const std::string &option, std::string &target, std::function<std::string(const std::string &)> problem = {})
{
    // The option's name and the check are copied, as the callback outlives the arguments they came
    // from; the target is held by reference and must outlive the parse. An empty string accepts
    // the value. A refused value leaves the target as it was.
    return [option, &target, problem](const std::string &v) {
        if (problem)
            if (const std::string p = problem(v); !p.empty())
                return option + ": " + p;
        target = v;
        return std::string();
    };
}

void DefineOptions(toolcli::CommandLine &cl, Options &o)
{
    cl.Positional("FILE", o.File, "the recording, FILE.plx").TypeName("");
    // The parse does not enforce "required": ReadCommandLine refuses an empty Out afterwards.
    cl.Value("--out", "OUT.nwb", "the NWB file to write (required)", Text("--out", o.Out));
    cl.Flag("--to-end", o.ToEnd, "also read blocks within the last 200 bytes (a finished recording)");
    const std::string meta = "Metadata";
    nwb::Metadata &m = o.Meta;
    cl.Value("--subject-id", "ID", "the subject's id", Text("--subject-id", m.Who.Id)).Group(meta);
    cl.Value("--species", "NAME", "the subject's species, e.g. Macaca mulatta", Text("--species", m.Who.Species))
        .Group(meta);
    cl.Value("--sex", "M|F|U|O", "the subject's sex", Text("--sex", m.Who.Sex, nwb::SexProblem)).Group(meta);
    cl.Value("--age", "DURATION", "the subject's age, an ISO 8601 duration such as P90D",
          Text("--age", m.Who.Age, nwb::AgeProblem))
        .Group(meta);
    cl.Value(
          "--session-id", "ID", "the session's id (no '/')", Text("--session-id", m.SessionId, nwb::SessionIdProblem))
        .Group(meta);
    cl.Value(
          "--session-description", "TEXT", "what the session was", Text("--session-description", m.SessionDescription))
        .Group(meta);
    // Appends where the other metadata options overwrite, so repeated names are kept in the order
    // typed.
    cl.Value("--experimenter", "NAME", "who recorded; repeat for several", [&m](const std::string &v) {
          m.Experimenters.push_back(v);
          return std::string();
      }).Group(meta);
    cl.Value("--institution", "NAME", "where", Text("--institution", m.Institution)).Group(meta);
    cl.Value("--lab", "NAME", "whose lab", Text("--lab", m.Lab)).Group(meta);
    cl.Value("--timezone", "+HH:MM", "the zone of the header's date (default: this machine's)",
          [&m](const std::string &v) {
              // The typed zone is stored nowhere else here: it can reach the metadata only through
              // OffsetMinutes, handed to the check.
              const std::string p = nwb::TimezoneProblem(v, m.OffsetMinutes);
              return p.empty() ? p : "--timezone: " + p;
          })
        .Group(meta);
    DefineAnalysisOptions(cl, o.Analysis);
    cl.Footer(kFooter);
}

// Returns nothing when the run should go on; otherwise the exit status, which main returns at
// once.
std::optional<int> ReadCommandLine(int argc, char **argv, Options &o)
{
    toolcli::CommandLine cl("plxnwb", kDescription);
    DefineOptions(cl, o);
    toolcli::ParseResult r = cl.Parse(argc, argv);
    if (r.What == toolcli::ParseResult::Kind::Run) {
        // Looked at only when the parse itself asks for a run, so a result that ends the run is
        // not replaced by a complaint about a missing file. The first check that fails gives the
        // message, and the analysis settings are completed only once the others have passed.
        if (o.File.empty())
            r = toolcli::Refused("no data file given");
        else if (o.Out.empty())
            r = toolcli::Refused("--out OUT.nwb is required", "--out");
        else if (o.Analysis.FromRecord != 0)
            r = toolcli::Refused("--from-record: plxnwb counts every trial", "--from-record");
        else
            r = SettleUnitTable(o.Analysis);
    }
    // Tested again because the checks above may have turned a run into a refusal.
    if (r.What == toolcli::ParseResult::Kind::Run)
        return std::nullopt;
    return toolcli::Report(toolcli::Refuse(r, cl, Wording()));
}

// std::exit does not unwind the stack, so destructors of local objects, such as main's store and
// readers, do not run after a failure.
[[noreturn]] void Fail(int status, const std::string &text)
{
    std::fprintf(stderr, "plxnwb: %s\n", text.c_str());
    std::exit(status);
}

// What is taken of the recording: every record, and the unit table over the conditions.
struct Readers {
    // Both readers get the same record limit, and the overview its conditions, before the first
    // Take, so that spike times and unit table cover the same records.
    Readers(const TPlxData &store, const Options &o) : Records(store), Overview(store)
    {
        if (o.Analysis.UntilRecord != 0) {
            Records.SetRecordLimit(o.Analysis.UntilRecord);
            Overview.SetRecordLimit(o.Analysis.UntilRecord);
        }
        if (o.Analysis.Given)
            Overview.SetAnalysis(o.Analysis.Settings);
    }
    // In a windowed read this has to follow each Update, before the window drops the records;
    // after a whole read one call at the end is enough.
    void Take()
    {
        Records.Take();
        Overview.Take();
    }
    nwb::TRecordsTaken Records;
    TUnitOverview Overview;
};

// A window of 16 MiB of records and Updates of a sixty-fourth of it, as plxpeth --units reads.
constexpr std::uint32_t kWindowRecords = std::uint32_t {1} << 20;
// That is 16,384 records an Update against 1,048,576 in the window, so readers take records long
// before they are dropped.
constexpr std::uint32_t kCountingUpdate = std::uint32_t {1} << 14;

// How far before the newest record the trials still reach, in ms.
std::uint32_t Reach(const Options &o)
{
    // Without conditions there are no trials to look back for.
    if (!o.Analysis.Given)
        return 0;
    const AnalysisSettings &s = o.Analysis.Settings;
    // Each filter given adds the larger distance of its two ends from the trigger, on whichever
    // side. With Pre 200, Post 500 and one filter from -1000 to 100, the reach is 700 + 1000 =
    // 1700 ms. If readers still ask for a dropped record, main reads the recording again whole.
    std::uint32_t reach = s.Pre + s.Post;
    for (const std::optional<AnalysisFilter> &f : {s.Require, s.Exclude})
        if (f)
            reach += static_cast<std::uint32_t>(std::max(std::abs(f->From), std::abs(f->To)));
    return reach;
}

// Opens the recording as plxpeth --units does; exit 1 with its message when it cannot be read.
void Open(TPlxData &store, const Options &o, bool windowed)
{
    store.SetEndMargin(o.ToEnd ? 0 : kEndMargin);
    store.SetCacheInMemory(true);
    // A window of 0 keeps every record, and the Update limit below is then as large as its type
    // allows.
    store.SetCacheWindow(windowed ? kWindowRecords : 0, windowed ? Reach(o) : 0);
    store.SetUpdateLimit(windowed ? kCountingUpdate : std::numeric_limits<std::uint32_t>::max());
    store.ReadDataFile(o.File.c_str());
    // plxpeth's words; but nothing to write is always a failure here, even for a file that may
    // still become a recording.
    if (const auto refusal = toolcli::RefuseRecording(store, o.File))
        Fail(1, refusal->Text);
}

// Reads the whole recording, each Update handed to `take`: exit 1 with plxpeth's message when it
// is damaged, replaced while read, or holds a block of unknown type.
void ReadOn(TPlxData &store, const Options &o, const std::function<void()> &take)
{
    // Noted before the first Update. A later change means the store has started over on another
    // recording, and records already taken would not belong with the new ones.
    const std::uint64_t generation = store.Generation();
    const auto same = [&] {
        if (store.Generation() != generation)
            Fail(1, o.File + ": cut short or replaced while being read");
    };
    try {
        while (store.Update() != 0) {
            // Comes before take, so that records of a replacement file do not reach the readers.
            same();
            take();
        }
    } catch (const xmsg &e) {
        Fail(1, o.File + ": " + e.what());
    }
    // The Update that returns 0 ends the loop without passing the check inside it, so a
    // replacement noticed there is caught here.
    same();
    if (store.DamagedAt() != TPlxData::kUnreadable)
        Fail(1, o.File + ": " + DamageText(store.DamagedAt(), store.UnreadBytes()));
    // Status 2, as the fault lies with the cache and not the recording. With no records read,
    // nothing was lost and the run goes on.
    if (store.CacheFailed() && store.GetTotalRead() != 0)
        Fail(2, o.File + ": the temporary cache of the records could not be written");
}

int Write(const TPlxData &store, const Options &o, Readers &readers)
{
    // Brings the unit table up to date with all that was taken, before WriteNwb reads it.
    readers.Overview.Update();
    // Read from the file itself, apart from the store, so it can fail even now; the output has not
    // been started at this point.
    const std::optional<PL_FileHeader> header = nwb::ReadHeader(o.File);
    if (!header)
        Fail(1, o.File + ": cannot be read, or has no complete PLX header with a positive A/D frequency");
    std::vector<std::string> warnings;
    try {
        nwb::WriteNwb(o.Out, o.Meta, *header, store.GetADFreq(), readers.Records, readers.Overview, warnings);
    } catch (const nwb::Error &e) {
        Fail(2, "cannot write " + o.Out + ": " + e.what());
    }
    // Reached only when the write succeeded: after an nwb::Error, warnings gathered so far are not
    // printed.
    for (const std::string &w : warnings)
        std::fprintf(stderr, "plxnwb: warning: %s\n", w.c_str());
    // Incomplete subject details bring only a note; the exit status stays 0.
    if (!o.Meta.Who.Complete())
        std::fprintf(stderr, "plxnwb: note: %s\n", nwb::kDandiNote);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, o))
        return *status;
    // Compared before the recording is opened, so a refusal costs no reading and leaves the file
    // as it was.
    if (toolcli::SameFile(o.Out, o.File))
        Fail(2, "--out " + o.Out + " is the file read, " + o.File + ": nothing is written over it");
    if (o.Analysis.UntilRecord == 0) {
        // Windowed, every Update handed on, as plxpeth --units reads; read again whole should a
        // reader have asked for a record the window had dropped.
        TPlxData store;
        Open(store, o, true);
        Readers readers(store, o);
        ReadOn(store, o, [&readers] { readers.Take(); });
        // Tested before Write, so a table built with records missing is not written. On a miss,
        // the end of this block destroys the readers and then the store, releasing their memory
        // before the second read.
        if (store.WindowMisses() == 0)
            return Write(store, o, readers);
    }
    TPlxData store;
    Open(store, o, false);
    // Nothing is taken on the way: all records stay in the store, and the readers made below take
    // them in one go.
    ReadOn(store, o, [] {});
    Readers readers(store, o);
    readers.Take();
    return Write(store, o, readers);
}
