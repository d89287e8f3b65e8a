/*
 * By default turns an exception leaving an action into a logged warning and false, so one failing
 * item does not unwind its caller.
 */
#include "sessionreport.h"

#include <QtGlobal>
#include <exception>

bool TSessionReport::Guard(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        Show(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Show(QStringLiteral("Unknown error"));
    }
    return false;
}

void TSessionReport::Show(const QString &text)
{
    qWarning("%s", qUtf8Printable(text));
}
