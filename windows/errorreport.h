#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

// The one top-level error report of a program. Every xmsg raised in a timer tick, a
// command or a paint arrives here, so that no exception crosses a Qt frame. It shows the
// text, a line break and "OK to Resume?" with Yes and No; No ends the program. Never more
// than one report is open: a failure while one is shown is dropped.
namespace ErrorReport {

// Shows the report for a text. Returns true when the user chose to resume.
bool Show(const QString &text);

// Runs `action`, reporting any exception that leaves it. Returns false if one did.
bool Guard(const std::function<void()> &action);

// The owner window of the report box; the active window when none is set.
void SetOwner(QWidget *owner);

bool IsOpen();

// A message of the layers without Qt (an exception's text, a session's report) in the
// interface's language, when the catalogue knows it; else as it is.
QString InLanguage(const QString &text);

} // namespace ErrorReport
