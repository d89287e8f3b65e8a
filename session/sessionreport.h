#pragma once

#include <QString>
#include <functional>

// Where the session hands its failures: the program's one top-level report, or, with no window
// at all, the log. The session runs on the GUI thread and calls it from there only.
class TSessionReport
{
public:
    virtual ~TSessionReport() = default;
    // Runs `action`, reporting any exception that leaves it. Returns false if one did.
    virtual bool Guard(const std::function<void()> &action);
    // Reports a text.
    virtual void Show(const QString &text);
    // A report is open: another now would be dropped.
    virtual bool IsOpen() const { return false; }
};
