/*
 * Puts questions to the user in Qt's modal dialogs and hands the answers back as plain values,
 * with a cancelled choice as an empty string, nullopt or false. Callers reach the object through
 * Prompts::Current(), which gives the installed replacement or else the built-in one. Warn and
 * PickColor do the shared work and leave the box itself to the virtual ShowWarning and
 * ChooseColor, so a replacement changes only that step.
 */
#include "prompts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>

#include "filedialog.h"

namespace {

TPrompts gUser;
// Not owned: whoever installs an object must call Install(nullptr) before destroying it, since
// Current() dereferences this pointer.
TPrompts *gInstalled = nullptr;

} // namespace

TPrompts::~TPrompts() = default;

int TPrompts::Exec(QDialog &dialog)
{
    return dialog.exec();
}

void TPrompts::Popup(QMenu &menu, const QPoint &global)
{
    menu.exec(global); // the chosen action triggers its command
}

void TPrompts::SetClipboard(QMimeData *mime)
{
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TPrompts::Warn(QWidget *parent, const QString &text)
{
    ShowWarning(parent, QApplication::applicationDisplayName(), text);
}

void TPrompts::ShowWarning(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox::warning(parent, caption, text);
}

void TPrompts::Report(QWidget *owner, const QString &caption, const QString &text)
{
    QMessageBox::warning(owner, caption, text);
}

std::optional<QColor> TPrompts::ChooseColor(QWidget *parent, const QColor &initial)
{
    // Qt's own dialog: a native one may not offer the custom colours.
    QColorDialog dialog(initial, parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.selectedColor();
    return std::nullopt;
}

std::array<QRgb, 16> TPrompts::GreyRamp()
{
    std::array<QRgb, 16> ramp {};
    // The loop's formula would give pure black for entry 0, so it is set apart; the others run
    // from 16 (k = 1) to 240 (k = 15).
    ramp[0] = qRgb(1, 1, 1);
    for (int k = 1; k < 16; ++k)
        ramp[static_cast<std::size_t>(k)] = qRgb(16 * k, 16 * k, 16 * k);
    return ramp;
}

std::optional<QColor> TPrompts::PickColor(QWidget *parent, const QColor &initial)
{
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, QColor::fromRgb(CustomColors[static_cast<std::size_t>(i)]));
    std::optional<QColor> chosen = ChooseColor(parent, initial);
    // Read back after Cancel too, so custom colours edited in a cancelled dialog are kept.
    for (int i = 0; i < 16; ++i)
        CustomColors[static_cast<std::size_t>(i)] = QColorDialog::customColor(i).rgb();
    // An invalid colour counts as no choice, so callers need to test only the optional.
    if (chosen && !chosen->isValid())
        chosen.reset();
    return chosen;
}

bool TPrompts::Resume(QWidget *owner, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString TPrompts::ChooseFile(const FileQuestion &q)
{
    switch (q.What) {
    case FileQuestion::Kind::NumbersFolder:
        // Only the title and the start folder matter here; filter, suffix and suggested name are
        // ignored.
        return QFileDialog::getExistingDirectory(q.Parent, q.Title, q.Folder);
    case FileQuestion::Kind::OpenData:
    case FileQuestion::Kind::OpenWorkspace:
        return FileDialog::Choose(q.Parent, FileDialog::Mode::Open, q.Title, q.Filter, q.Suffix, q.Suggested, q.Folder);
    case FileQuestion::Kind::SaveWorkspace:
    case FileQuestion::Kind::SaveNumbers:
    case FileQuestion::Kind::SavePicture:
        break;
    }
    return FileDialog::Choose(q.Parent, FileDialog::Mode::Save, q.Title, q.Filter, q.Suffix, q.Suggested, q.Folder);
}

bool TPrompts::ChoosePrinter(QPrinter &printer, QWidget *parent, const QString &title)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

TPrompts &Prompts::Current()
{
    return gInstalled ? *gInstalled : gUser;
}

void Prompts::Install(TPrompts *prompts)
{
    gInstalled = prompts;
}
