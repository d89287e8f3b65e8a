#include "errorreport.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <new>

#include "prompts.h"
#include "xmsg.h"

namespace ErrorReport {
namespace {
bool gOpen = false;
QPointer<QWidget> gOwner;
} // namespace

bool Show(const QString &text)
{
    if (gOpen)
        return true; // one report at a time; the same failure comes round again at the next tick
    gOpen = true;
    const QString message = text + QLatin1Char('\n') + QCoreApplication::translate("ErrorReport", "OK to Resume?");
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
