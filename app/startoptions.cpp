#include "startoptions.h"

#include <QFileInfo>

namespace {

const QLatin1String kRefreshOption("--refresh-ms");

// A whole number of milliseconds in the range the timer takes; nothing else.
bool ReadPeriod(const QString &text, int &ms)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || text.isEmpty() || !text.front().isDigit() || value < kMinRefreshPeriodMs || value > kMaxRefreshPeriodMs)
        return false;
    ms = value;
    return true;
}

} // namespace

bool ReadStartOptions(const QStringList &args, StartOptions &options, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == kRefreshOption || a.startsWith(kRefreshOption + QLatin1Char('='))) {
            const bool joined = a != kRefreshOption;
            if (!joined && i + 1 == args.size()) {
                error = QStringLiteral("rasterscope: %1 needs a period in milliseconds").arg(kRefreshOption);
                return false;
            }
            const QString value = joined ? a.mid(kRefreshOption.size() + 1) : args[++i];
            if (!ReadPeriod(value, options.RefreshPeriodMs)) {
                error = QStringLiteral("rasterscope: %1 %2: the period is a whole number of milliseconds from %3 to %4")
                            .arg(kRefreshOption, value)
                            .arg(kMinRefreshPeriodMs)
                            .arg(kMaxRefreshPeriodMs);
                return false;
            }
            continue;
        }
        const QString suffix = QFileInfo(a).suffix().toLower();
        if (suffix == QLatin1String("plxws") && options.Workspace.isEmpty()) {
            options.Workspace = a;
        } else if (!a.startsWith(QLatin1Char('-')) && options.DataFile.isEmpty() && suffix != QLatin1String("plxws")) {
            options.DataFile = a;
        } else {
            error = QStringLiteral("rasterscope: unexpected argument ") + a;
            return false;
        }
    }
    return true;
}
