/*
 * Passes the session's failure handling straight on to ErrorReport, adding no state of its own;
 * Instance() creates the shared object on first use.
 */
#include "sessionreportbox.h"

#include "errorreport.h"

bool TSessionReportBox::Guard(const std::function<void()> &action)
{
    return ErrorReport::Guard(action);
}

void TSessionReportBox::Show(const QString &text)
{
    ErrorReport::Show(text);
}

bool TSessionReportBox::IsOpen() const
{
    return ErrorReport::IsOpen();
}

TSessionReportBox &TSessionReportBox::Instance()
{
    static TSessionReportBox box;
    return box;
}
