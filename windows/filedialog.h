#pragma once

#include <QString>

class QWidget;

// The file dialog of both programs.
namespace FileDialog {

enum class Mode {
    Open, // one existing file
    Save, // any name; an existing file is replaced without a question
};

// Runs the modal dialog with its title (empty: the toolkit's own), one name filter and the
// suffix given to a name typed without one. A non-empty `suggested` path is selected in its
// folder. Returns the chosen path, or an empty string for Cancel.
QString Choose(QWidget *parent, Mode mode, const QString &title, const QString &filter, const QString &suffix,
    const QString &suggested = QString());

} // namespace FileDialog
