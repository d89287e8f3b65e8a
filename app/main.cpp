// rasterscope: follows a growing PLX recording and shows rasters and histograms.
#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "dataproc.h"
#include "errorreport.h"
#include "language.h"
#include "layoutreport.h"
#include "mainplace.h"
#include "nodisplay.h"
#include "plxapp.h"
#include "refreshcycle.h"
#include "servedsession.h"
#include "servehub.h"
#include "snapshotsignal.h"
#include "startoptions.h"
#include "viewoptions.h"
#include "webserve.h"

namespace {

const char kUsage[]
    = "Usage: rasterscope [FILE.plx] [WORKSPACE.plxws]\n"
      "Follows a PLX recording while it is written and shows, per window, a spike raster\n"
      "aligned on a trigger event and a peri-event histogram.\n"
      "  FILE.plx         open this data file at start (as Ctrl+O would)\n"
      "  WORKSPACE.plxws  restore this window arrangement at start (as F3 would)\n"
      "  --refresh-ms N   read the file and repaint every N ms (100 to 10000; default 2000)\n"
      "  --serve          serve the session's numbers over ZeroMQ as plxserve does, printing where:\n"
      "                   --zmq ENDPOINT (default tcp://127.0.0.1:5557), --zmq-state ENDPOINT,\n"
      "                   --token TOKEN or --token-file FILE (needed off 127.0.0.1, else made up),\n"
      "                   --http ADDR:PORT for the read-only web page too\n"
      "  --lang LANG      ja (the default) or en: the language of menus, dialogs and messages,\n"
      "                   kept for the next start; without it the environment variable\n"
      "                   RASTERSCOPE_LANG chooses, else the language kept\n"
      "  --help           this text\n"
      "  --version        the program's version\n"
      "Without arguments the program starts with no data file and no window.\n"
      "Environment: RASTERSCOPE_TRACE=FILE appends the refresh cycle's timing to FILE;\n"
      "RASTERSCOPE_SNAPSHOT_DIR=DIR makes SIGUSR1 save every window's numbers into DIR.\n"
      "RASTERSCOPE_LAYOUT=FILE rewrites FILE after every read with the windows' layout and its faults.\n";

// The last net under our own entry points, which catch what they raise themselves.
class TApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Set inside the guarded call: an event whose handler throws counts as not handled.
        bool result = false;
        ErrorReport::Guard([&] { result = QApplication::notify(receiver, event); });
        return result;
    }
};

// --help and --version, answered before the application exists so that they work without a
// display; else nothing.
std::optional<int> AnswerInformation(int argc, char **argv)
{
    // The first match wins, wherever it stands: --version --help prints the version alone.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("rasterscope %s\n", RASTERSCOPE_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

// --serve: the ZeroMQ publisher, on the token rule every listener keeps; prints where it
// listens. False, said on standard error, when it cannot.
bool StartServing(StartOptions &options, TServeHub &hub)
{
    std::string problem;
    bool generated = false;
    std::unique_ptr<TZmqSink> zmq;
    options.Zmq.Program = "rasterscope";
    if (SettleServeToken(options.Access, {options.Zmq.Endpoint, options.Zmq.StateEndpoint}, options.Http,
            options.Zmq.Token, generated, problem))
        zmq = TZmqSink::Start(
            options.Zmq, [&hub] { return hub.State(); }, problem);
    if (!zmq) {
        std::fprintf(stderr, "rasterscope: %s\n", problem.c_str());
        return false;
    }
    if (generated)
        std::printf("token %s\n", options.Zmq.Token.c_str());
    std::fputs(zmq->Where().c_str(), stdout);
    std::fflush(stdout);
    hub.Add(std::move(zmq));
    WebOptions web;
    web.Http = options.Http;
    web.Token = options.Zmq.Token; // the page shares the sockets' token
    try {
        if (std::unique_ptr<TServeSink> page = StartWeb(web)) {
            std::fflush(stdout);
            hub.Add(std::move(page));
        }
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "rasterscope: %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> status = AnswerInformation(argc, argv))
        return *status;

    // The user's own settings keep where the main window was, the last --lang, and how viewer
    // windows show their picture.
    QSettings settings(QStringLiteral("Rasterscope"), QStringLiteral("rasterscope"));
    std::string error;
    const std::optional<Language::Choice> lang
        = Language::TakeChoice(argc, argv, error, Language::Remembered(settings));
    if (!lang) {
        std::fprintf(stderr, "rasterscope: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    // The program's one store, made before the application and gone after it with its windows.
    TPlxData store;
    std::optional<TNoDisplayHint> hint(std::in_place, "rasterscope");
    TApplication app(argc, argv);
    hint.reset();
    if (!Language::Install(lang->Chosen)) {
        std::fputs("rasterscope: the catalogue of the language chosen is missing from the program\n", stderr);
        return 1;
    }
    // What the application left of the arguments, as the system gave them: Qt takes its own
    // options out of argv.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    StartOptions options;
    QString problem;
    if (!ReadStartOptions(args, options, problem)) {
        std::fprintf(stderr, "%s\n%s", problem.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    if (lang->Given)
        Language::Remember(settings, lang->Chosen);
    TPlxApp::InitApplication();

    // Made before the window and gone after it: the served session sends to it until then.
    TServeHub served;
    if (options.Serve && !StartServing(options, served))
        return 2;
    TPlxApp window(store, TRefreshTrace::FromEnvironment());
    window.SetSettings(&settings);
    window.GetRefresh()->SetRefreshPeriod(options.RefreshPeriodMs);
    if (options.Serve)
        new TServedSession(window.GetSession(), served); // the session's child
    TSnapshotSignal::FromEnvironment(&window);
    TLayoutReport::FromEnvironment(window);
    TMainPlace::Restore(window, settings);
    TViewOptions::Load(settings);
    window.show();
    if (!options.WorkspacePath.isEmpty())
        window.ReadWorkspace(options.WorkspacePath);
    if (!options.DataFilePath.isEmpty())
        window.ReadDataFile(options.DataFilePath);
    const int status = TApplication::exec();
    TMainPlace::Save(window, settings);
    TViewOptions::Unload();
    return status;
}
