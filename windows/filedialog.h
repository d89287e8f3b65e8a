#pragma once

#include <QString>

class QWidget;

// The file dialog of both programs.
namespace FileDialog {

enum class Mode {
    Open, // one existing file
    Save, // any name; an existing file is replaced without a question
};

// The path a dialog selects: `suggested`, a bare name of it taken to be in `folder` when one is given.
QString SuggestedPath(const QString &suggested, const QString &folder);

// Runs the modal dialog with its title (empty: the toolkit's own), one name filter and the
// suffix given to a name typed without one. A non-empty `suggested` path is selected in its
// folder; a bare name in `folder` when one is given. Else the dialog starts in `folder`, or the
// current one. Returns the chosen path, or an empty string for Cancel.
QString Choose(QWidget *parent, Mode mode, const QString &title, const QString &filter, const QString &suffix,
    const QString &suggested = QString(), const QString &folder = QString());

} // namespace FileDialog
