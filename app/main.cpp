// rasterscope: follows a growing PLX recording and shows rasters and histograms.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "datastore.h"
#include "errorreport.h"
#include "language.h"
#include "plxapp.h"

namespace {

const char kUsage[] = "Usage: rasterscope [FILE.plx] [WORKSPACE.plxws]\n"
                      "Follows a PLX recording while it is written and shows, per window, a spike raster\n"
                      "aligned on a trigger event and a peri-event histogram.\n"
                      "  FILE.plx         open this data file at start (as Ctrl+O would)\n"
                      "  WORKSPACE.plxws  restore this window arrangement at start (as F3 would)\n"
                      "  --lang LANG      ja (the default) or en: the language of menus, dialogs and messages;\n"
                      "                   without it the environment variable RASTERSCOPE_LANG chooses\n"
                      "  --help           this text\n"
                      "  --version        the program's version\n"
                      "Without arguments the program starts with no data file and no window.\n";

// The last net under our own entry points, which catch what they raise themselves.
class TApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        bool result = false;
        ErrorReport::Guard([&] { result = QApplication::notify(receiver, event); });
        return result;
    }
};

// --help and --version, answered before the application exists so that they work without a
// display; else nothing.
std::optional<int> AnswerInformation(int argc, char **argv)
{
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

// The data file and workspace named on the command line, from what the application left of
// it (it takes its own options, -platform and the like, out of argv); false after saying why
// an argument is not one of them.
bool ReadStartFiles(int argc, char **argv, QString &dataFile, QString &workspace)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString suffix = QFileInfo(a).suffix().toLower();
        if (suffix == QLatin1String("plxws") && workspace.isEmpty()) {
            workspace = a;
        } else if (!a.startsWith(QLatin1Char('-')) && dataFile.isEmpty() && suffix != QLatin1String("plxws")) {
            dataFile = a;
        } else {
            std::fprintf(stderr, "rasterscope: unexpected argument %s\n%s", argv[i], kUsage);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> status = AnswerInformation(argc, argv))
        return *status;

    std::string error;
    const std::optional<Language::Lang> lang = Language::Take(argc, argv, error);
    if (!lang) {
        std::fprintf(stderr, "rasterscope: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    InstallCacheCleanupOnSignals();
    TApplication app(argc, argv);
    if (!Language::Install(*lang)) {
        std::fputs("rasterscope: the English catalogue is missing from the program\n", stderr);
        return 1;
    }
    QString dataFile, workspace;
    if (!ReadStartFiles(argc, argv, dataFile, workspace))
        return 2;
    TPlxApp::InitApplication();

    TPlxApp window;
    window.show();
    if (!workspace.isEmpty())
        window.ReadWorkspace(workspace);
    if (!dataFile.isEmpty())
        window.ReadDataFile(dataFile);
    return TApplication::exec();
}
