#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QMimeData;
class QPoint;
class QPrinter;
class QWidget;

// What a file question asks for, and of whom.
struct FileQuestion {
    enum class Kind {
        OpenData, // a recording to open
        OpenWorkspace,
        SaveWorkspace,
        SaveNumbers, // a window's numbers
        SavePicture, // a window's picture: png, svg or pdf
        NumbersFolder, // a folder for every window's numbers
    };
    Kind What;
    QWidget *Parent = nullptr;
    QString Title; // empty: the toolkit's own
    QString Filter; // one name filter; none for a folder
    QString Suffix; // given to a name typed without one
    QString Suggested; // selected in its folder; empty for none
    QString Folder; // where the dialog starts when nothing is suggested; empty: the current folder
};

// The questions the programs put to a user: modal boxes, context menus, file and colour choices,
// the print dialog, the error report, and the clipboard that takes a copy. The program asks the
// user through this class; a test installs its own answers in its place.
class TPrompts
{
public:
    virtual ~TPrompts();

    // Runs a modal dialog; its result.
    virtual int Exec(QDialog &dialog);
    // Shows a context menu at a global position; the action chosen triggers its command.
    virtual void Popup(QMenu &menu, const QPoint &global);
    // The platform's clipboard takes the data and its ownership.
    virtual void SetClipboard(QMimeData *mime);
    // A dialog's warning about a field, over the dialog, captioned with the program's name.
    void Warn(QWidget *parent, const QString &text);
    // A command of the shell that failed, in a warning box owned by `owner`.
    virtual void Report(QWidget *owner, const QString &caption, const QString &text);
    // The colour dialog from `initial`, QColorDialog's custom colours holding the dialogs' table;
    // nothing for Cancel, and the table keeps what the dialog left in the custom colours.
    std::optional<QColor> PickColor(QWidget *parent, const QColor &initial);
    // The error report: `text` with Yes and No over `owner`; true for Yes.
    virtual bool Resume(QWidget *owner, const QString &caption, const QString &text);
    // A file or folder; an empty string for Cancel.
    virtual QString ChooseFile(const FileQuestion &question);
    // The print dialog for `printer`; false for Cancel.
    virtual bool ChoosePrinter(QPrinter &printer, QWidget *parent, const QString &title);

protected:
    // The warning box itself.
    virtual void ShowWarning(QWidget *parent, const QString &caption, const QString &text);
    // The colour dialog itself; nothing for Cancel.
    virtual std::optional<QColor> ChooseColor(QWidget *parent, const QColor &initial);

private:
    // The custom colours of the colour dialog, shared by every dialog for the whole run: a grey
    // ramp from near black at first. QColorDialog keeps one process-wide table too; this is the
    // one that counts, loaded into Qt's before each run of the colour dialog and read back after.
    std::array<QRgb, 16> CustomColors = GreyRamp();
    static std::array<QRgb, 16> GreyRamp();
};

namespace Prompts {
// The prompts in use: the user's, unless a test installed others.
TPrompts &Current();
// Puts `prompts` in place of the user's until another is installed (null: the user's again).
// The caller keeps ownership.
void Install(TPrompts *prompts);
} // namespace Prompts
