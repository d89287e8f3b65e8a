/*
 * Turns the arguments into a StartOptions in two stages: CLI11 takes the named options and writes
 * their values straight into the caller's struct, then a loop sorts what is left into one
 * recording and one workspace. A problem found while parsing is held back until that loop has run,
 * so an unexpected argument typed earlier is reported first. The text overload encodes its
 * arguments as file names and goes through the byte overload, so both follow the same rules.
 */
#include "startoptions.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

namespace {

const QLatin1String kRefreshOption("--refresh-ms");

// A whole number of milliseconds in the range the timer takes; nothing else.
bool ReadPeriod(const QString &text, int &ms)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt alone would also take "+500" or " 500"; the first character must be a digit, which
    // refuses both. The limits are inclusive: 100 passes, 99 does not.
    if (!ok || text.isEmpty() || !text.front().isDigit() || value < kMinRefreshPeriodMs || value > kMaxRefreshPeriodMs)
        return false;
    ms = value;
    return true;
}

QString Unexpected(const std::string &argument)
{
    return QStringLiteral("rasterscope: unexpected argument ") + QString::fromStdString(argument);
}

} // namespace

bool ReadStartOptions(const QStringList &args, StartOptions &options, QString &error)
{
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes << QFile::encodeName(a);
    return ReadStartOptions(bytes, options, error);
}

// On false, `options` may already hold values read before the refusal.
bool ReadStartOptions(const QList<QByteArray> &args, StartOptions &options, QString &error)
{
    CLI::App cli("", "rasterscope");
    cli.set_help_flag(); // --help is answered before the application starts
    // The files and anything unknown stay in the order typed, for the first one refused to be
    // the one reported.
    cli.allow_extras();
    QString refusal;
    std::size_t extrasBeforeRefusal = 0;
    cli.add_option_function<std::string>(kRefreshOption.data(),
           [&](const std::string &typed) {
               // Runs at each occurrence of the option, so the first refused period is kept and
               // later ones are ignored.
               if (!refusal.isEmpty())
                   return;
               const QString value = QString::fromStdString(typed);
               if (!ReadPeriod(value, options.RefreshPeriodMs)) {
                   refusal = QStringLiteral(
                       "rasterscope: %1 %2: the period is a whole number of milliseconds from %3 to %4")
                                 .arg(kRefreshOption, value)
                                 .arg(kMinRefreshPeriodMs)
                                 .arg(kMaxRefreshPeriodMs);
                   // For "a.plx b.plx --refresh-ms 5 c.plx" this is 2: the loop below still
                   // reaches b.plx and reports it, but never c.plx.
                   extrasBeforeRefusal = cli.remaining_size();
               }
           })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
    // Serving, as plxserve's options of the same names.
    cli.add_flag("--serve", options.Serve);
    const std::pair<const char *, std::string *> serving[]
        = {{"--zmq", &options.Zmq.Endpoint}, {"--zmq-state", &options.Zmq.StateEndpoint},
            {"--token", &options.Access.Token}, {"--token-file", &options.Access.TokenFile}, {"--http", &options.Http}};
    for (const auto &[name, target] : serving)
        cli.add_option(name, *target);
    std::vector<std::string> argv {"rasterscope"};
    for (const QByteArray &a : args)
        argv.push_back(a.toStdString());
    // Collected only once argv is complete: a push_back that reallocates would leave earlier
    // c_str() pointers dangling.
    std::vector<const char *> pointers;
    for (const std::string &a : argv)
        pointers.push_back(a.c_str());
    bool missingValue = false;
    try {
        cli.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError &) {
        missingValue = true; // the option is last, without its period
    }
    const std::vector<std::string> rest = cli.remaining();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!refusal.isEmpty() && i >= extrasBeforeRefusal)
            break;
        const QByteArray native = QByteArray::fromStdString(rest[i]);
        const QString a = QFile::decodeName(native);
        const QString suffix = QFileInfo(a).suffix().toLower();
        // A second workspace fails this test and the next one, which excludes the suffix, so it
        // ends as unexpected instead of being opened as a recording.
        if (suffix == QLatin1String("plxws") && options.Workspace.isEmpty()) {
            options.Workspace = a;
            options.WorkspacePath = native;
        } else if (!a.startsWith(QLatin1Char('-')) && options.DataFile.isEmpty() && suffix != QLatin1String("plxws")) {
            options.DataFile = a;
            options.DataFilePath = native;
        } else {
            error = Unexpected(rest[i]);
            return false;
        }
    }
    if (!refusal.isEmpty()) {
        error = refusal;
        return false;
    }
    if (missingValue) {
        for (const auto &[name, target] : serving)
            if (argv.back() == name) {
                error = QStringLiteral("rasterscope: %1 needs a value").arg(QLatin1String(name));
                return false;
            }
        error = QStringLiteral("rasterscope: %1 needs a period in milliseconds").arg(kRefreshOption);
        return false;
    }
    // Checked after the whole line is parsed, so --serve may stand before or after the options
    // that need it.
    for (const auto &[name, target] : serving)
        if (!options.Serve && cli.count(name) != 0) {
            error = QStringLiteral("rasterscope: %1 goes with --serve").arg(QLatin1String(name));
            return false;
        }
    return true;
}
