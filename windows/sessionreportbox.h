#pragma once

#include "sessionreport.h"

// The session's failures in the program's one top-level report (errorreport.h).
class TSessionReportBox : public TSessionReport
{
public:
    bool Guard(const std::function<void()> &action) override;
    void Show(const QString &text) override;
    bool IsOpen() const override;

    // The one a program's windows share.
    static TSessionReportBox &Instance();
};
