#include "errorreport.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <cstdlib>
#include <new>
#include <vector>

#include "prompts.h"
#include "xmsg.h"

namespace ErrorReport {
namespace {
bool gOpen = false;
QPointer<QWidget> gOwner;

// The messages the layers without Qt write in English, for the catalogue to give in the
// interface's language; %1 and %2 stand for parts that are translated in turn (or kept: a path,
// a number). The most specific come first: "%1: %2" joins a name to its message.
const char *const kMessages[] = {
    QT_TRANSLATE_NOOP("Message", "Unknown data type was encounterd. Plexon's failure is suspected."),
    QT_TRANSLATE_NOOP("Message", "Error reading workspace file."),
    QT_TRANSLATE_NOOP("Message", "The clipboard could not be opened: the picture was not copied."),
    QT_TRANSLATE_NOOP("Message", "ToDec: this is not a valid hexadecimal number"),
    QT_TRANSLATE_NOOP("Message", "Unknown error"),
    QT_TRANSLATE_NOOP("Message",
        "Unable to write the cache file (is its disk full?). The windows go on with new records, but a window "
        "rebuilt from now on shows only the records cached before."),
    QT_TRANSLATE_NOOP("Message",
        "No folder takes the cache file (neither the recording's nor the temporary folder): it is kept in memory "
        "instead, which grows with the recording."),
    QT_TRANSLATE_NOOP(
        "Message", "Error reading the recording (%1). It is read again at each refresh until that works."),
    QT_TRANSLATE_NOOP("Message", "The recording has a %1."),
    QT_TRANSLATE_NOOP("Message",
        "damaged block at byte %1 (a negative count or more waveform words than a rig writes, or past the end of the "
        "file): %2 bytes not read"),
    QT_TRANSLATE_NOOP("Message", "%1: %2"),
};

struct Pattern {
    const char *Source;
    QRegularExpression Match; // the whole text, each %N a group
};

const std::vector<Pattern> &Patterns()
{
    static const std::vector<Pattern> patterns = [] {
        std::vector<Pattern> out;
        for (const char *source : kMessages) {
            QString expression = QRegularExpression::escape(QString::fromLatin1(source));
            expression.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral("(.+?)"));
            out.push_back({source,
                QRegularExpression(
                    QLatin1Char('^') + expression + QLatin1Char('$'), QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return patterns;
}
} // namespace

QString InLanguage(const QString &text)
{
    for (const Pattern &p : Patterns()) {
        const QRegularExpressionMatch m = p.Match.match(text);
        if (!m.hasMatch())
            continue;
        QString out = QCoreApplication::translate("Message", p.Source);
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            out = out.arg(InLanguage(m.captured(i)));
        return out;
    }
    return text;
}

bool Show(const QString &text)
{
    if (gOpen)
        return true; // one report at a time; the same failure comes round again at the next tick
    gOpen = true;
    const QString message
        = InLanguage(text) + QLatin1Char('\n') + QCoreApplication::translate("ErrorReport", "OK to Resume?");
    bool resume = true;
    QWidget *owner = gOwner ? gOwner.data() : QApplication::activeWindow();
    resume = Prompts::Current().Resume(owner, QApplication::applicationDisplayName(), message);
    gOpen = false;
    if (!resume) {
        QApplication::exit(0);
        // A nested event loop (a dialog) may be running: leave the program all the same.
        std::exit(0);
    }
    return resume;
}

bool Guard(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const xmsg &e) {
        Show(QString::fromStdString(e.why()));
    } catch (const std::bad_alloc &) {
        Show(QCoreApplication::translate("ErrorReport", "Not enough memory."));
    } catch (const std::exception &e) {
        Show(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void SetOwner(QWidget *owner)
{
    gOwner = owner;
}

bool IsOpen()
{
    return gOpen;
}

} // namespace ErrorReport
