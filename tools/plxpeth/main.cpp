// plxpeth: the picture and numbers of a rasterscope window, from the command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "analysisoptions.h"
#include "analysisstate.h"
#include "commandline.h"
#include "dataproc.h"
#include "numbers.h"
#include "output.h"
#include "paths.h"
#include "pictureoptions.h"
#include "pictures.h"
#include "ranged.h"
#include "recordingdc.h"
#include "recordingseen.h"
#include "viewer.h"
#include "viewerframe.h"
#include "windowoptions.h"
#include "workspacedump.h"

namespace {

const char kDescription[]
    = "Reads FILE.plx as rasterscope does (blocks in the last 200 bytes wait, as they would for a\n"
      "file still being written, unless --to-end), builds the trials of one channel and unit for\n"
      "the newest --rows triggers, and writes what the window would show.\n"
      "  plxpeth FILE.plx [options]                  one window's picture or numbers\n"
      "  plxpeth FILE.plx --workspace WS.plxws --outdir DIR [--format F]\n"
      "                                              one output per window of a workspace\n"
      "  plxpeth --dump-workspace WS.plxws           the workspace as JSON\n"
      "  plxpeth FILE.plx --records                  every stored record as CSV\n"
      "  plxpeth FILE.plx --units [--cond V/M ...]   every unit: spikes, rate and response per condition";

const char kFooter[] = "JSON: ad_frequency, total_read, channel, unit, param, trials_drawn, trials (newest first,\n"
                       "each with trigger_ms and its raster counters; bit 31 marks a strobed event in the bin),\n"
                       "columns (histogram heights), bars ([x0, x1, height], x1 inclusive), bar_rates (imp/s).\n"
                       "CSV: x0,x1,start_ms,end_ms,spikes,rate_ips per histogram bar, times from the trigger.\n"
                       "--units: per channel and unit with a spike (by channel, then unit) channel, unit, spikes,\n"
                       "rate_hz (spikes x 1000 / the span from the first stored record to the last, null for an\n"
                       "empty span) and with --cond per condition trials, baseline_rate, peak_ms, peak_rate,\n"
                       "latency_ms, max_z, responsive, p_value, direction, q_value (Benjamini-Hochberg over the\n"
                       "table), significant (q_value <= alpha), log_e_value, p_live, q_live (the same over the\n"
                       "present e-values), significant_live (q_live <= alpha) and onset_ms; CSV one line per unit\n"
                       "and condition.\n"
                       "With --cond each condition also has the response test: p_value (two-sided Wilcoxon\n"
                       "signed-rank over the trials, response span against baseline), direction, significant\n"
                       "(p_value <= alpha), onset_ms and offset_ms (the most likely burst), trials_needed; and\n"
                       "the test valid at every look, over every trial since the count began: log_e_value,\n"
                       "e_value, p_live, significant_live, direction_live, trials_needed_live.\n"
                       "\n"
                       "Exit status: 0 success; 1 a block of unknown type in the recording, or a file that is not\n"
                       "a PLX recording (its magic number, or an A/D frequency of 0); 2 bad arguments,\n"
                       "or an input that cannot be read or is damaged. Nothing is written but the output\n"
                       "(-o, --outdir or standard output), and never over a file read; the store keeps its\n"
                       "cache of the records in memory.";

const char kWorkspaceFooter[]
    = "\n\nWorkspaces: --workspace writes the viewer windows, then the analysis windows the file keeps\n"
      "after the original format's windows (svg, png, pdf at the window's size; json as with --cond),\n"
      "each counted from the window's reset. --dump-workspace adds them as analysis_windows and\n"
      "analysis_window_counter. An extension that cannot be read is reported (extension_problem,\n"
      "or on standard error) and the viewer windows are still written. A workspace is a regular file\n"
      "of at most 64 MiB.";

struct Options : WindowOptions {
    std::string File;
    std::string Records;
    std::string Workspace;
    std::string DumpWorkspace;
    std::string OutDir;
    std::string Output;
    std::string Format;
    bool FormatGiven = false;
    bool RecordsMode = false;
    bool UnitsMode = false;
    bool ToEnd = false;
    bool Labels = false;
    int ScaleImage = 1;
    toolcli::PictureLanguage Language = toolcli::PictureLanguage::Japanese;
    AnalysisOptions Analysis;
};

// How plxpeth refuses a command line.
toolcli::Wording Wording()
{
    toolcli::Wording w;
    w.Program = "plxpeth";
    w.Stray = [](const std::string &) { return std::string("more than one data file given"); };
    return w;
}

toolcli::CommandLine::Accept Text(std::string &target)
{
    return [&target](const std::string &v) {
        target = v;
        return std::string();
    };
}

void DefineOptions(toolcli::CommandLine &cl, Options &o)
{
    cl.Positional("FILE", o.File, "the recording, FILE.plx").TypeName("");
    cl.Flag("--records", o.RecordsMode, "every stored record as CSV: type,tick,time_ms,channel,unit");
    cl.Flag("--units", o.UnitsMode,
        "every channel and unit with a spike, with the response to each --cond (json or csv; takes the "
        "analysis options, not --channel or --unit)");

    DefineChannelUnitOptions(cl, o);
    DefineParamOptions(cl, o);

    const std::string output = "Output";
    cl.Value("--format", "F",
          "json, csv, svg, png or pdf; by default from the -o extension (another is refused), else json",
          [&o](const std::string &v) {
              o.Format = v;
              if (v != "json" && v != "csv" && v != "svg" && v != "png" && v != "pdf")
                  return "--format: '" + v + "' is not json, csv, svg, png or pdf";
              return std::string();
          })
        .Group(output);
    cl.Value("-o", "PATH", "output file (default: standard output)", Text(o.Output)).Group(output);
    cl.Value("--scale-image", "K", "png: K pixels per unit, 1 to 16 (default 1); the png at most 16384 x 16384 pixels",
          Ranged("--scale-image", {1, 16}, false, [&o](std::uint32_t x) { o.ScaleImage = static_cast<int>(x); }))
        .Group(output);
    cl.Flag("--to-end", o.ToEnd, "also read blocks within the last 200 bytes (a finished recording)").Group(output);
    toolcli::DefineLanguageOption(cl, o.Language, output);
    cl.Flag("--labels", o.Labels,
          "svg, png, pdf: a viewer window's picture in its frame of labels, as rasterscope shows and saves it "
          "(time from the trigger in ms, rate scale in imp/s, channel, unit and trigger, a mark over every bar "
          "above the scale)")
        .Group(output);

    const std::string workspace = "Workspaces";
    cl.Value("--workspace", "WS.plxws", "one output per window of this workspace, into --outdir", Text(o.Workspace))
        .Group(workspace);
    cl.Value("--outdir", "DIR", "the folder of --workspace's outputs", Text(o.OutDir)).Group(workspace);
    cl.Value("--dump-workspace", "WS.plxws", "the workspace file as JSON", Text(o.DumpWorkspace)).Group(workspace);
    DefineAnalysisOptions(cl, o.Analysis);
    cl.Footer(std::string(kFooter) + kWorkspaceFooter);
}

// Settles what the options leave open; Refused with what is wrong with them, or Run.
toolcli::ParseResult Settle(Options &o)
{
    SettleWindow(o);
    o.FormatGiven = !o.Format.empty();
    if (o.Format.empty() && !o.Output.empty()) {
        const std::string ext = std::filesystem::path(o.Output).extension().string();
        for (const char *f : {"json", "csv", "svg", "png", "pdf"})
            if (ext == std::string(".") + f)
                o.Format = f;
    }
    if (o.Format.empty())
        o.Format = o.OutDir.empty() ? "json" : "svg";
    if (!o.DumpWorkspace.empty())
        return {};
    if (o.Labels && !IsPictureFormat(o.Format))
        return toolcli::Refused("--labels goes with svg, png or pdf");
    if (o.File.empty())
        return toolcli::Refused("no data file given");
    if (!o.Workspace.empty() && o.OutDir.empty())
        return toolcli::Refused("--workspace needs --outdir");
    if (!o.OutDir.empty() && o.Workspace.empty())
        return toolcli::Refused("--outdir goes with --workspace");
    if (!o.Workspace.empty() && o.Format == "csv")
        return toolcli::Refused("--workspace writes svg, png, pdf or json");
    if (o.UnitsMode) {
        if (o.ChannelGiven || o.UnitGiven)
            return toolcli::Refused("--units lists every channel and unit: it takes neither --channel nor --unit");
        if (!o.Workspace.empty() || o.RecordsMode)
            return toolcli::Refused("--units goes with neither --workspace nor --records");
        if (o.Format != "json" && o.Format != "csv")
            return toolcli::Refused("--units writes json or csv");
        return SettleUnitTable(o.Analysis);
    }
    if (o.Analysis.Given) {
        if (!o.Workspace.empty() || o.RecordsMode)
            return toolcli::Refused("--cond goes with neither --workspace nor --records");
        if (o.Format == "png")
            if (const std::string problem = PngTooLarge(o.Analysis.Width, o.Analysis.Height, o.ScaleImage);
                !problem.empty())
                return toolcli::Refused("--size " + std::to_string(o.Analysis.Width) + "x"
                    + std::to_string(o.Analysis.Height) + " with --scale-image " + std::to_string(o.ScaleImage) + ": "
                    + problem);
        return SettleAnalysis(o.Analysis, o.Channel, o.Unit);
    }
    return {};
}

// The options, or the exit status of a command line that does not run: 0 for --help or
// --version, else 2 with the reason.
std::optional<int> ReadCommandLine(int argc, char **argv, Options &o)
{
    toolcli::CommandLine cl("plxpeth", kDescription);
    DefineOptions(cl, o);
    toolcli::ParseResult r = cl.Parse(argc, argv);
    if (r.What == toolcli::ParseResult::Kind::Run)
        r = Settle(o);
    if (r.What == toolcli::ParseResult::Kind::Run)
        return std::nullopt;
    return toolcli::Report(toolcli::Refuse(r, cl, Wording()));
}

[[noreturn]] void Fail(int status, const std::string &text)
{
    std::fprintf(stderr, "plxpeth: %s\n", text.c_str());
    std::exit(status);
}

// Refuses an output that is one of the files read, by whatever name or link: exit 2 before
// anything is written over it.
void RefuseWritingOverInput(const Options &o, const std::string &output, const std::string &what)
{
    for (const std::string *input : {&o.File, &o.Workspace, &o.DumpWorkspace})
        if (!input->empty() && toolcli::SameFile(output, *input))
            Fail(2, what + " " + output + " is the file read, " + *input + ": nothing is written over it");
}

// The largest picture of a workspace's analysis window, each way, as --size allows.
constexpr int kMaxWindowPicture = 8000;

// A window of 16 MiB of records: memory touched once and used again, where the records of a
// long recording would need as much fresh memory as they fill, each page cleared by the system
// first (on a virtual machine, often more than reading the file costs).
constexpr std::uint32_t kWindowRecords = std::uint32_t {1} << 20;
struct Window {
    std::uint32_t KeepMs = 0; // how far readers look back
    std::uint32_t Update = 0; // records per Update
};

// What the latest read met: why a result is empty, once it is written (SayWhyEmpty).
TRecordingSeen Seen;

// Each reason an output written is empty, on standard error; the exit status stays 0.
void SayWhyEmpty(const std::vector<std::string> &reasons)
{
    for (const std::string &why : reasons)
        if (!why.empty())
            std::fprintf(stderr, "plxpeth: %s\n", why.c_str());
}

// Opens the recording in the store; exit 1 for a file that is no recording, 2 if unreadable. Without a window every
// record is kept in memory, read in one pass; with one, only the newest, for readers handed every Update
// (ReadHandingOn).
void OpenRecording(TPlxData &store, const Options &o, std::optional<Window> window = std::nullopt)
{
    store.SetEndMargin(o.ToEnd ? 0 : kEndMargin);
    store.SetCacheInMemory(true);
    store.SetCacheWindow(window ? kWindowRecords : 0, window ? window->KeepMs : 0);
    store.SetUpdateLimit(window ? window->Update : std::numeric_limits<std::uint32_t>::max());
    store.ReadDataFile(o.File.c_str());
    if (const auto refusal = toolcli::RefuseRecording(store, o.File))
        Fail(refusal->Status, refusal->Text);
    Seen = TRecordingSeen(o.Channel);
}

// Exit 1 when the store started over on another recording put in the file's place since
// `generation`: its records and the old one's are of neither file whole.
void CheckSame(
    const TPlxData &store, const Options &o, std::uint64_t generation, const std::function<void()> &before = [] {})
{
    if (store.Generation() == generation)
        return;
    before();
    Fail(1, o.File + ": cut short or replaced while being read");
}

// Exit 1 as CheckSame, or when a damaged block stopped the read (the rest not read).
void CheckWhole(
    const TPlxData &store, const Options &o, std::uint64_t generation, const std::function<void()> &before = [] {})
{
    CheckSame(store, o, generation, before);
    if (store.DamagedAt() == TPlxData::kUnreadable)
        return;
    before();
    Fail(1, o.File + ": " + DamageText(store.DamagedAt(), store.UnreadBytes()));
}

// Reads the whole recording as the store does: Update until one stores nothing, each handed to
// `take`.
template<class Take>
void ReadOn(TPlxData &store, const Options &o, Take &&take)
{
    const std::uint64_t generation = store.Generation();
    try {
        while (store.Update() != 0) {
            CheckSame(store, o, generation);
            Seen.Take(store.LatestRecords());
            take();
        }
    } catch (const xmsg &e) {
        Fail(1, o.File + ": " + e.what());
    }
    CheckWhole(store, o, generation);
    if (store.CacheFailed() && store.GetTotalRead() != 0)
        Fail(2, o.File + ": the temporary cache of the records could not be written");
}

void ReadRecording(TPlxData &store, const Options &o)
{
    OpenRecording(store, o);
    ReadOn(store, o, [] {});
}

// Updates of readers that count as they go: about what the stream reads ahead (2 MiB of file),
// so that the copying goes on while they count.
constexpr std::uint32_t kCountingUpdate = std::uint32_t {1} << 14;

// Makes the readers with `open` on the recording just opened, and hands them every Update of
// a windowed read with `take`; `finish` then gives the output. Readers look back at most
// `window.KeepMs` from the newest record as they go; should one have asked for a record the
// window had dropped all the same, the whole recording is read again and the readers made
// afresh, so that the output is always that of every record.
template<class Readers, class Take, class Finish>
auto ReadHandingOn(TPlxData &store, const Options &o, Window window, Readers &&open, Take &&take, Finish &&finish)
{
    OpenRecording(store, o, window);
    {
        auto readers = open();
        ReadOn(store, o, [&] { take(*readers); });
        auto out = finish(*readers);
        if (store.WindowMisses() == 0)
            return out;
    }
    ReadRecording(store, o);
    auto readers = open();
    return finish(*readers);
}

// How far before the newest record an analysis's trials still reach, in ms.
std::uint32_t AnalysisReach(const AnalysisSettings &s)
{
    std::uint32_t reach = s.Pre + s.Post;
    for (const std::optional<AnalysisFilter> &f : {s.Require, s.Exclude})
        if (f)
            reach += static_cast<std::uint32_t>(std::max(std::abs(f->From), std::abs(f->To)));
    return reach;
}

int PrintRecords(TPlxData &store, const Options &o)
{
    OpenRecording(store, o);
    std::string out = "type,tick,time_ms,channel,unit\n";
    char buf[96];
    // The first part makes the file afresh, the others go after it.
    bool begun = false;
    const auto flush = [&] {
        if (!WriteBytes(o.Output, out.data(), out.size(), begun))
            Fail(2, "cannot write the output");
        begun = true;
        out.clear();
    };
    const std::uint64_t generation = store.Generation();
    try {
        while (store.Update() != 0) {
            CheckSame(store, o, generation, flush);
            for (const TimeStampStruct &r : store.LatestRecords()) {
                const int n
                    = std::snprintf(buf, sizeof buf, "%u,%u,%u,%d,%d\n", r.Type, r.Tick, r.Time, r.Channel, r.Unit);
                out.append(buf, static_cast<std::size_t>(n));
            }
            if (out.size() > (1u << 20))
                flush();
        }
    } catch (const xmsg &e) {
        flush();
        Fail(1, o.File + ": " + e.what());
    }
    CheckWhole(store, o, generation, flush);
    flush();
    return 0;
}

// The window's numbers as json or csv.
std::string ReportText(const TPlxData &store, TRasterViewer &viewer, int channel, int unit, const std::string &format,
    std::uint32_t untilRecord = 0)
{
    PethReport report;
    report.ADFrequency = store.GetADFreq();
    report.TotalRead = untilRecord != 0 ? std::min(store.GetTotalRead(), untilRecord) : store.GetTotalRead();
    report.Channel = channel;
    report.Unit = unit;
    viewer.GetParam(report.Param);
    viewer.ComputePicture(report.Picture);
    return format == "json" ? ReportToJson(report) : ReportToCsv(report);
}

bool WriteOutput(const TPlxData &store, TRasterViewer &viewer, int channel, int unit, const std::string &format,
    const std::string &path, int scaleImage, std::uint32_t untilRecord = 0, const ViewerFrameLabels *labels = nullptr)
{
    if (format == "json" || format == "csv") {
        const std::string text = ReportText(store, viewer, channel, unit, format, untilRecord);
        return WriteBytes(path, text.data(), text.size());
    }
    TRecordingDC recording;
    if (labels) {
        const ViewerFrame frame = DrawFramedViewer(recording, viewer, *labels);
        return WritePicture(recording, frame.Width(), frame.Height(), format, path, scaleImage);
    }
    viewer.Draw(recording);
    DisplayStruct p;
    viewer.GetParam(p);
    return WriteWindowPicture(p, recording, format, path, scaleImage);
}

TRasterViewer &MakeViewer(
    TRasterViewer &viewer, const DisplayStruct &param, int channel, int unit, std::uint32_t untilRecord = 0)
{
    if (untilRecord != 0)
        viewer.SetRecordLimit(untilRecord);
    try {
        viewer.Set(param, channel, unit);
    } catch (const xmsg &e) {
        Fail(2, std::string("cannot rebuild the trials: ") + e.what());
    }
    return viewer;
}

// One window's picture or numbers. Its numbers are read with a window that keeps the span of
// the newest trials, and rebuilt at the end, unless they are of an earlier moment.
int PrintWindow(TPlxData &store, const Options &o)
{
    bool written = false;
    if (!IsPictureFormat(o.Format) && o.Analysis.UntilRecord == 0) {
        struct Readers {
            TNewestTriggers Triggers;
            TRasterViewer Viewer;
        };
        const auto open = [&o, &store] {
            // Made in place: an engine cannot be copied or moved.
            auto r = std::unique_ptr<Readers>(new Readers {TNewestTriggers(o.Param), TRasterViewer(store)});
            MakeViewer(r->Viewer, o.Param, o.Channel, o.Unit);
            return r;
        };
        const auto take = [&store](Readers &r) {
            r.Triggers.Take(store);
            store.KeepFrom(r.Triggers.Oldest());
        };
        const auto numbers = [&o, &store](Readers &r) {
            try {
                r.Viewer.Reconstruct();
            } catch (const xmsg &e) {
                Fail(2, std::string("cannot rebuild the trials: ") + e.what());
            }
            return ReportText(store, r.Viewer, o.Channel, o.Unit, o.Format);
        };
        // Kept: the span before the oldest trigger, and a second more for records out of time
        // order. Nothing is counted before the end, so the Updates are long: half the window.
        const std::string text = ReadHandingOn(store, o, {L1(o.Param) + 1000, kWindowRecords / 2}, open, take, numbers);
        written = WriteBytes(o.Output, text.data(), text.size());
    } else {
        ReadRecording(store, o);
        TRasterViewer viewer(store);
        MakeViewer(viewer, o.Param, o.Channel, o.Unit, o.Analysis.UntilRecord);
        const ViewerFrameLabels frameLabels = toolcli::FrameLabels(o.Language);
        written = WriteOutput(store, viewer, o.Channel, o.Unit, o.Format, o.Output, o.ScaleImage,
            o.Analysis.UntilRecord, o.Labels ? &frameLabels : nullptr);
    }
    if (!written)
        Fail(2, o.Output.empty() ? std::string("cannot write the output") : "cannot write " + o.Output);
    char trigger[64];
    std::snprintf(trigger, sizeof trigger, "the trigger (--event %u --mask 0x%x)", o.Param.Event, o.Param.EventMask);
    SayWhyEmpty({Seen.NoSpikes(o.Unit), Seen.NoStrobeMatches(o.Param.Event, o.Param.EventMask, trigger)});
    return 0;
}

// Why an analysis is empty: no spikes of its unit, or a condition no strobe matches.
void SayWhyEmptyAnalysis(const Options &o)
{
    // Built in order, not by an insert at the front (which GCC -O3 flags as a null dereference).
    std::vector<std::string> reasons {Seen.NoSpikes(o.Unit)};
    for (std::string &why : Seen.UnmatchedConditions(o.Analysis.Settings.Conditions))
        reasons.push_back(std::move(why));
    SayWhyEmpty(reasons);
}

// The response analysis of one channel and unit over every trial of each condition.
int PrintAnalysis(TPlxData &store, const Options &o)
{
    const auto open = [&o, &store] {
        auto engine = std::make_unique<TAnalysisEngine>(store, o.Analysis.Settings);
        if (o.Analysis.UntilRecord != 0)
            engine->SetRecordLimit(o.Analysis.UntilRecord);
        engine->SetFirstRecord(o.Analysis.FromRecord);
        engine->Rebuild();
        return engine;
    };
    if (IsPictureFormat(o.Format)) {
        // The raster reads its trials' records again once counted: every record is kept.
        ReadRecording(store, o);
        const auto engine = open();
        const AnalysisResult result = engine->Compute();
        AnalysisRaster raster;
        engine->CollectRaster(o.Analysis.Look.Rows, raster);
        TRecordingDC recording;
        const int w = o.Analysis.Width, h = o.Analysis.Height;
        DrawAnalysis(
            recording, o.Analysis.Settings, result, raster, o.Analysis.Look, w, h, toolcli::PictureLabels(o.Language));
        if (!WritePicture(recording, w, h, o.Format, o.Output, o.ScaleImage))
            Fail(2, o.Output.empty() ? std::string("cannot write the output") : "cannot write " + o.Output);
        SayWhyEmptyAnalysis(o);
        return 0;
    }
    const auto numbers = [&o](TAnalysisEngine &engine) {
        const AnalysisResult result = engine.Compute();
        return o.Format == "csv" ? AnalysisCsv(o.Analysis.Settings, result) : AnalysisJson(o.Analysis.Settings, result);
    };
    std::string text;
    if (o.Analysis.UntilRecord == 0) {
        text = ReadHandingOn(
            store, o, {AnalysisReach(o.Analysis.Settings), kCountingUpdate}, open,
            [](TAnalysisEngine &e) { e.Update(); }, numbers);
    } else {
        ReadRecording(store, o);
        text = numbers(*open());
    }
    if (!WriteBytes(o.Output, text.data(), text.size()))
        Fail(2, o.Output.empty() ? std::string("cannot write the output") : "cannot write " + o.Output);
    SayWhyEmptyAnalysis(o);
    return 0;
}

// Every unit of the recording, with its response to the conditions given.
int PrintUnits(TPlxData &store, const Options &o)
{
    const auto open = [&o, &store] {
        auto overview = std::make_unique<TUnitOverview>(store);
        if (o.Analysis.UntilRecord != 0)
            overview->SetRecordLimit(o.Analysis.UntilRecord);
        if (o.Analysis.Given)
            overview->SetAnalysis(o.Analysis.Settings);
        return overview;
    };
    const auto table = [&o](TUnitOverview &overview) {
        overview.Update();
        return o.Format == "csv" ? UnitsCsv(overview) : UnitsJson(overview);
    };
    std::string text;
    if (o.Analysis.UntilRecord == 0) {
        const std::uint32_t reach = o.Analysis.Given ? AnalysisReach(o.Analysis.Settings) : 0;
        text = ReadHandingOn(
            store, o, {reach, kCountingUpdate}, open, [](TUnitOverview &overview) { overview.Take(); }, table);
    } else {
        ReadRecording(store, o);
        text = table(*open());
    }
    if (!WriteBytes(o.Output, text.data(), text.size()))
        Fail(2, o.Output.empty() ? std::string("cannot write the output") : "cannot write " + o.Output);
    std::vector<std::string> reasons {Seen.NoSpikesAtAll()};
    if (o.Analysis.Given)
        for (std::string &why : Seen.UnmatchedConditions(o.Analysis.Settings.Conditions))
            reasons.push_back(std::move(why));
    SayWhyEmpty(reasons);
    return 0;
}

// An analysis window of a workspace at its size, counting from its reset, as the window showed it.
bool WriteAnalysisWindow(TPlxData &store, const AnalysisWindowState &w, const std::string &format,
    const std::string &path, int scaleImage, const AnalysisLabels &labels)
{
    TAnalysisEngine engine(store, w.Settings);
    engine.SetFirstRecord(w.CountFrom);
    engine.Rebuild();
    const AnalysisResult result = engine.Compute();
    if (format == "json") {
        const std::string text = AnalysisJson(w.Settings, result);
        return WriteBytes(path, text.data(), text.size());
    }
    AnalysisRaster raster;
    engine.CollectRaster(w.Look.Rows, raster);
    TRecordingDC recording;
    const int width = std::clamp(w.W, 1, kMaxWindowPicture), height = std::clamp(w.H, 1, kMaxWindowPicture);
    DrawAnalysis(recording, w.Settings, result, raster, w.Look, width, height, labels);
    return WritePicture(recording, width, height, format, path, scaleImage);
}

// One output per window of a workspace: the viewer windows, then the analysis windows.
int DrawWorkspace(TPlxData &store, const Options &o)
{
    WorkspaceWindows windows;
    std::string error;
    if (!ReadWorkspaceWindows(o.Workspace, windows, error))
        Fail(2, o.Workspace + ": " + error);
    std::error_code ec;
    if (!std::filesystem::is_directory(o.OutDir, ec))
        Fail(2, o.OutDir + ": not a folder");
    if (!windows.ExtensionProblem.empty())
        std::fprintf(stderr, "plxpeth: %s: %s\n", o.Workspace.c_str(), windows.ExtensionProblem.c_str());
    ReadRecording(store, o);
    std::vector<std::string> used;
    const std::vector<WorkspaceWindow> &viewers = windows.Viewers;
    const ViewerFrameLabels frameLabels = toolcli::FrameLabels(o.Language);
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        const std::string name = SafeFileName(viewers[i].Title, i, o.Format, used);
        TRasterViewer viewer(store);
        MakeViewer(viewer, viewers[i].Param, viewers[i].Channel, viewers[i].Unit);
        const std::string path = (std::filesystem::path(o.OutDir) / name).string();
        RefuseWritingOverInput(o, path, "--outdir's");
        if (!WriteOutput(store, viewer, viewers[i].Channel, viewers[i].Unit, o.Format, path, o.ScaleImage, 0,
                o.Labels ? &frameLabels : nullptr))
            Fail(2, "cannot write " + path);
        std::printf("%s\n", path.c_str());
    }
    const std::vector<AnalysisWindowState> &analysis = windows.Analysis.Windows;
    for (std::size_t k = 0; k < analysis.size(); ++k) {
        const std::string name = SafeFileName(analysis[k].Title, viewers.size() + k, o.Format, used);
        const std::string path = (std::filesystem::path(o.OutDir) / name).string();
        RefuseWritingOverInput(o, path, "--outdir's");
        if (!WriteAnalysisWindow(store, analysis[k], o.Format, path, o.ScaleImage, toolcli::PictureLabels(o.Language)))
            Fail(2, "cannot write " + path);
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, o))
        return *status;
    if (!o.Output.empty())
        RefuseWritingOverInput(o, o.Output, "-o");
    // The extension chooses the format: one that is none of them would be written as json. The
    // records and a workspace's dump are csv and json whatever the name.
    if (const std::string ext = std::filesystem::path(o.Output).extension().string();
        !o.FormatGiven && !ext.empty() && !o.RecordsMode && o.DumpWorkspace.empty() && o.Format != ext.substr(1))
        Fail(2,
            "-o " + o.Output + ": " + ext
                + " is none of plxpeth's formats (json, csv, svg, png, pdf); name the file so, or give --format");

    if (!o.DumpWorkspace.empty()) {
        std::string json, error;
        if (!DumpWorkspaceJson(o.DumpWorkspace, json, error))
            Fail(2, o.DumpWorkspace + ": " + error);
        if (!WriteBytes(o.Output, json.data(), json.size()))
            Fail(2, "cannot write the output");
        return 0;
    }
    // The recording's store. Its cache stays in memory: a batch tool writes nothing but its output.
    TPlxData store;
    if (o.RecordsMode)
        return PrintRecords(store, o);
    if (o.UnitsMode)
        return PrintUnits(store, o);
    if (IsPictureFormat(o.Format))
        StartPictures(argc, argv);
    if (o.Analysis.Given)
        return PrintAnalysis(store, o);
    if (!o.Workspace.empty())
        return DrawWorkspace(store, o);

    return PrintWindow(store, o);
}
