// plxpeth: the picture and numbers of a rasterscope window, from the command line.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "dataproc.h"
#include "export.h"
#include "painterdc.h"
#include "recordingdc.h"
#include "viewer.h"
#include "workspacedump.h"

namespace {

const char kUsage[] = "Usage:\n"
                      "  plxpeth FILE.plx [options]                  one window's picture or numbers\n"
                      "  plxpeth FILE.plx --workspace WS.plxws --outdir DIR [--format F]\n"
                      "                                              one output per window of a workspace\n"
                      "  plxpeth --dump-workspace WS.plxws           the workspace as JSON\n"
                      "  plxpeth FILE.plx --records                  every stored record as CSV\n"
                      "\n"
                      "Reads FILE.plx as rasterscope does (blocks in the last 200 bytes wait, as they would\n"
                      "for a file still being written, unless --to-end), builds the trials of one channel and\n"
                      "unit for the newest --rows triggers, and writes what the window would show.\n"
                      "\n"
                      "Window settings (defaults: those of a new window):\n"
                      "  --channel N      1 to 128 (default 1)\n"
                      "  --unit N         0 (unsorted) to 4 (default 1)\n"
                      "  --bin MS         raster bin, 1 to 50 (default 10)\n"
                      "  --hbin MS        histogram bar, 1 to 100, rounded down to a multiple of --bin (default 20)\n"
                      "  --scale IPS      imp/s at full histogram height, 1 to 1000 (default 50)\n"
                      "  --center BINS    trigger column, 1 to 2000 (default 100)\n"
                      "  --event V        trigger strobe value (default 0)\n"
                      "  --mask M         strobe bits ignored (default 0)\n"
                      "  --width BINS     raster width, 1 to 2000 (default 500)\n"
                      "  --rows N         most trials shown, 1 to 100 (default 10)\n"
                      "  --color C        spike colour 0x00BBGGRR (default 0, black)\n"
                      "  --event, --mask and --color take decimal or 0x-hexadecimal values.\n"
                      "\n"
                      "Output:\n"
                      "  --format F       json, csv, svg, png or pdf; by default from the -o extension, else json\n"
                      "  -o PATH          output file (default: standard output)\n"
                      "  --scale-image K  png: K pixels per unit (default 1)\n"
                      "  --to-end         also read blocks within the last 200 bytes (a finished recording)\n"
                      "\n"
                      "JSON: ad_frequency, total_read, channel, unit, param, trials_drawn, trials (newest first,\n"
                      "each with trigger_ms and its raster counters; bit 31 marks a strobed event in the bin),\n"
                      "columns (histogram heights), bars ([x0, x1, height], x1 inclusive), bar_rates (imp/s).\n"
                      "CSV: x0,x1,start_ms,end_ms,spikes,rate_ips per histogram bar, times from the trigger.\n"
                      "\n"
                      "Exit status: 0 success; 1 a block of unknown type in the recording; 2 bad arguments,\n"
                      "or an input that cannot be read or is damaged. Nothing is written but the output\n"
                      "(-o, --outdir or standard output); the store keeps its cache of the records in memory.\n";

struct Options {
    std::string File;
    std::string Records;
    std::string Workspace;
    std::string DumpWorkspace;
    std::string OutDir;
    std::string Output;
    std::string Format;
    bool RecordsMode = false;
    bool ToEnd = false;
    int ScaleImage = 1;
    int Channel = 1;
    int Unit = 1;
    DisplayStruct Param = kNewWindowParam;
    bool HBinGiven = false;
    std::uint32_t HBinTyped = 0;
};

struct UsageError {
    std::string Text;
};

bool ParseUnsigned(const char *text, std::uint32_t &out)
{
    const std::size_t n = std::strlen(text);
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto r = std::from_chars(text + 2, text + n, out, 16);
        return r.ec == std::errc() && r.ptr == text + n;
    }
    const auto r = std::from_chars(text, text + n, out, 10);
    return n > 0 && r.ec == std::errc() && r.ptr == text + n;
}

std::uint32_t Ranged(const std::string &opt, const char *v, std::uint32_t lo, std::uint32_t hi, bool hex = false)
{
    std::uint32_t x = 0;
    const bool ok = hex ? ParseUnsigned(v, x) : [&] {
        const std::size_t n = std::strlen(v);
        const auto r = std::from_chars(v, v + n, x, 10);
        return n > 0 && r.ec == std::errc() && r.ptr == v + n;
    }();
    if (!ok)
        throw UsageError {opt + ": '" + v + "' is not a number"};
    if (x < lo || x > hi)
        throw UsageError {
            opt + ": " + std::to_string(x) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi)};
    return x;
}

Options Parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                throw UsageError {a + " needs a value"};
            return argv[++i];
        };
        if (a == "--records")
            o.RecordsMode = true;
        else if (a == "--to-end")
            o.ToEnd = true;
        else if (a == "--channel")
            o.Channel = static_cast<int>(Ranged(a, value(), 1, 128));
        else if (a == "--unit")
            o.Unit = static_cast<int>(Ranged(a, value(), 0, 4));
        else if (a == "--bin")
            o.Param.Bin = Ranged(a, value(), 1, 50);
        else if (a == "--hbin") {
            o.HBinTyped = Ranged(a, value(), 1, 100);
            o.HBinGiven = true;
        } else if (a == "--scale")
            o.Param.Scale = Ranged(a, value(), 1, 1000);
        else if (a == "--center")
            o.Param.CenterPos = Ranged(a, value(), 1, 2000);
        else if (a == "--event")
            o.Param.Event = Ranged(a, value(), 0, 0xFFFFFFFFu, true);
        else if (a == "--mask")
            o.Param.EventMask = Ranged(a, value(), 0, 0xFFFFFFFFu, true);
        else if (a == "--width")
            o.Param.Width = static_cast<std::int32_t>(Ranged(a, value(), 1, 2000));
        else if (a == "--rows")
            o.Param.Row = static_cast<std::int32_t>(Ranged(a, value(), 1, 100));
        else if (a == "--color")
            o.Param.Color = Ranged(a, value(), 0, 0xFFFFFF, true);
        else if (a == "--format") {
            o.Format = value();
            if (o.Format != "json" && o.Format != "csv" && o.Format != "svg" && o.Format != "png" && o.Format != "pdf")
                throw UsageError {"--format: '" + o.Format + "' is not json, csv, svg, png or pdf"};
        } else if (a == "-o")
            o.Output = value();
        else if (a == "--scale-image")
            o.ScaleImage = static_cast<int>(Ranged(a, value(), 1, 16));
        else if (a == "--workspace")
            o.Workspace = value();
        else if (a == "--dump-workspace")
            o.DumpWorkspace = value();
        else if (a == "--outdir")
            o.OutDir = value();
        else if (!a.empty() && a[0] == '-')
            throw UsageError {"unknown option " + a};
        else if (o.File.empty())
            o.File = a;
        else
            throw UsageError {"more than one data file given"};
    }
    if (o.HBinGiven) {
        // As the display dialog does: down to a multiple of the bin, and at least one bin.
        o.Param.HBin = o.HBinTyped / o.Param.Bin * o.Param.Bin;
        if (o.Param.HBin == 0)
            o.Param.HBin = o.Param.Bin;
    } else if (o.Param.HBin % o.Param.Bin != 0 || o.Param.HBin < o.Param.Bin) {
        o.Param.HBin = std::max(o.Param.HBin / o.Param.Bin * o.Param.Bin, o.Param.Bin);
    }
    if (o.Format.empty() && !o.Output.empty()) {
        const std::string ext = std::filesystem::path(o.Output).extension().string();
        for (const char *f : {"json", "csv", "svg", "png", "pdf"})
            if (ext == std::string(".") + f)
                o.Format = f;
    }
    if (o.Format.empty())
        o.Format = o.OutDir.empty() ? "json" : "svg";
    if (!o.DumpWorkspace.empty())
        return o;
    if (o.File.empty())
        throw UsageError {"no data file given"};
    if (!o.Workspace.empty() && o.OutDir.empty())
        throw UsageError {"--workspace needs --outdir"};
    if (!o.OutDir.empty() && o.Workspace.empty())
        throw UsageError {"--outdir goes with --workspace"};
    if (!o.Workspace.empty() && o.Format == "csv")
        throw UsageError {"--workspace writes svg, png, pdf or json"};
    return o;
}

[[noreturn]] void Fail(int status, const std::string &text)
{
    std::fprintf(stderr, "plxpeth: %s\n", text.c_str());
    std::exit(status);
}

bool WriteBytes(const std::string &path, const void *data, std::size_t n)
{
    if (path.empty())
        return std::fwrite(data, 1, n, stdout) == n && std::fflush(stdout) == 0;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// The recording's store. Its cache stays in memory: a batch tool writes nothing but its output.
TPlxData Store;

// Opens the recording in the store; exit 2 if unreadable.
void OpenRecording(const Options &o)
{
    Store.SetEndMargin(o.ToEnd ? 0 : kEndMargin);
    Store.SetCacheInMemory(true);
    Store.SetUpdateLimit(std::numeric_limits<std::uint32_t>::max()); // one pass over the whole file
    Store.ReadDataFile(o.File.c_str());
    if (Store.GetLastFilePos() == TPlxData::kUnreadable)
        Fail(2, o.File + ": cannot be read, or has no complete PLX header with a positive A/D frequency");
}

// Reads the whole recording as the store does: Update until one stores nothing.
void ReadRecording(const Options &o)
{
    OpenRecording(o);
    try {
        while (Store.Update() != 0) { }
    } catch (const xmsg &e) {
        Fail(1, o.File + ": " + e.what());
    }
    if (Store.CacheFailed() && Store.GetTotalRead() != 0)
        Fail(2, o.File + ": the temporary cache of the records could not be written");
}

int PrintRecords(const Options &o)
{
    OpenRecording(o);
    std::string out = "type,tick,time_ms,channel,unit\n";
    char buf[96];
    const auto flush = [&] {
        if (!WriteBytes(o.Output, out.data(), out.size()))
            Fail(2, "cannot write the output");
        out.clear();
    };
    try {
        while (Store.Update() != 0) {
            for (const TimeStampStruct &r : Store.LatestRecords()) {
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
    flush();
    return 0;
}

// A picture format needs Qt's painting; a command-line tool needs no display for it.
void NeedGui(int &argc, char **argv, std::unique_ptr<QGuiApplication> &app)
{
    if (app)
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's notes about the session (no runtime folder, fonts) are no business of a filter's output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "plxpeth: %s\n", qPrintable(text));
    });
    app = std::make_unique<QGuiApplication>(argc, argv);
}

bool WriteOutput(
    TRasterViewer &viewer, int channel, int unit, const std::string &format, const std::string &path, int scaleImage)
{
    if (format == "json" || format == "csv") {
        PethReport report;
        report.ADFrequency = Store.GetADFreq();
        report.TotalRead = Store.GetTotalRead();
        report.Channel = channel;
        report.Unit = unit;
        viewer.GetParam(report.Param);
        viewer.ComputePicture(report.Picture);
        const std::string text = format == "json" ? ReportToJson(report) : ReportToCsv(report);
        return WriteBytes(path, text.data(), text.size());
    }
    TRecordingDC recording;
    viewer.Draw(recording);
    DisplayStruct p;
    viewer.GetParam(p);
    const QSize size = PictureSize(p, recording);
    if (format == "svg") {
        const QByteArray svg = PictureToSvg(recording, size);
        return WriteBytes(path, svg.constData(), static_cast<std::size_t>(svg.size()));
    }
    if (format == "png") {
        QImage image = PictureToImage(recording, size);
        if (image.isNull())
            return false;
        if (scaleImage > 1)
            image = image.scaled(size * scaleImage, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QFile f;
        const bool open = path.empty() ? f.open(stdout, QIODevice::WriteOnly)
                                       : (f.setFileName(QFile::decodeName(path.c_str())), f.open(QIODevice::WriteOnly));
        return open && image.save(&f, "PNG") && f.flush();
    }
    // pdf: one page the size of the picture, one point per unit.
    QFile f;
    const bool open = path.empty() ? f.open(stdout, QIODevice::WriteOnly)
                                   : (f.setFileName(QFile::decodeName(path.c_str())), f.open(QIODevice::WriteOnly));
    if (!open)
        return false;
    QPdfWriter pdf(&f);
    pdf.setResolution(72);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    RenderPicture(recording, painter);
    return painter.end() && f.flush();
}

TRasterViewer &MakeViewer(TRasterViewer &viewer, const DisplayStruct &param, int channel, int unit)
{
    try {
        viewer.Set(param, channel, unit);
    } catch (const xmsg &e) {
        Fail(2, std::string("cannot rebuild the trials: ") + e.what());
    }
    return viewer;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    Options o;
    try {
        o = Parse(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "plxpeth: %s (see --help)\n", e.Text.c_str());
        return 2;
    }

    if (!o.DumpWorkspace.empty()) {
        std::string json, error;
        if (!DumpWorkspaceJson(o.DumpWorkspace, json, error))
            Fail(2, o.DumpWorkspace + ": " + error);
        if (!WriteBytes(o.Output, json.data(), json.size()))
            Fail(2, "cannot write the output");
        return 0;
    }
    if (o.RecordsMode)
        return PrintRecords(o);

    std::unique_ptr<QGuiApplication> app;
    if (!o.Workspace.empty()) {
        std::vector<WorkspaceWindow> windows;
        std::string error;
        if (!ReadWorkspaceWindows(o.Workspace, windows, error))
            Fail(2, o.Workspace + ": " + error);
        std::error_code ec;
        if (!std::filesystem::is_directory(o.OutDir, ec))
            Fail(2, o.OutDir + ": not a folder");
        ReadRecording(o);
        if (o.Format != "json")
            NeedGui(argc, argv, app);
        std::vector<std::string> used;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const std::string name = SafeFileName(windows[i].Title, i, o.Format, used);
            TRasterViewer viewer(Store);
            MakeViewer(viewer, windows[i].Param, windows[i].Channel, windows[i].Unit);
            const std::string path = (std::filesystem::path(o.OutDir) / name).string();
            if (!WriteOutput(viewer, windows[i].Channel, windows[i].Unit, o.Format, path, o.ScaleImage))
                Fail(2, "cannot write " + path);
            std::printf("%s\n", path.c_str());
        }
        return 0;
    }

    ReadRecording(o);
    if (o.Format == "svg" || o.Format == "png" || o.Format == "pdf")
        NeedGui(argc, argv, app);
    TRasterViewer viewer(Store);
    MakeViewer(viewer, o.Param, o.Channel, o.Unit);
    if (!WriteOutput(viewer, o.Channel, o.Unit, o.Format, o.Output, o.ScaleImage))
        Fail(2, o.Output.empty() ? std::string("cannot write the output") : "cannot write " + o.Output);
    return 0;
}
