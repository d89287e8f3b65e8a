#include "errorreport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <new>

#include "xmsg.h"

namespace ErrorReport {
namespace {
bool gOpen = false;
QPointer<QWidget> gOwner;
std::function<bool(const QString &)> gHook;
} // namespace

bool Show(const QString &text)
{
    if (gOpen)
        return true; // one report at a time; the same failure comes round again at the next tick
    gOpen = true;
    const QString message = text + QLatin1Char('\n') + QCoreApplication::translate("ErrorReport", "OK to Resume?");
    bool resume = true;
    if (gHook) {
        resume = gHook(message);
    } else {
        QWidget *owner = gOwner ? gOwner.data() : QApplication::activeWindow();
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
            QMessageBox::Yes | QMessageBox::No, owner);
        box.setDefaultButton(QMessageBox::Yes);
        resume = box.exec() == QMessageBox::Yes;
    }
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

void SetHook(std::function<bool(const QString &)> hook)
{
    gHook = std::move(hook);
}

bool IsOpen()
{
    return gOpen;
}

} // namespace ErrorReport
