/*
 * Sets up and runs one modal QFileDialog for opening or saving and hands back a path as text.
 * Choose passes its suggestion through SuggestedPath first, so the starting folder and the
 * selected name come from one path.
 */
#include "filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace FileDialog {

QString SuggestedPath(const QString &suggested, const QString &folder)
{
    // Only a relative suggestion is joined to the folder: "a.svg" with "/data" gives
    // "/data/a.svg", while "/tmp/a.svg" stays as it is.
    if (suggested.isEmpty() || folder.isEmpty() || QFileInfo(suggested).isAbsolute())
        return suggested;
    return QDir(folder).filePath(suggested);
}

QString Choose(QWidget *parent, Mode mode, const QString &title, const QString &filter, const QString &suffix,
    const QString &suggested, const QString &folder)
{
    QFileDialog dialog(parent, title);
    if (mode == Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The caller writes beside the file and renames over it only when complete.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    const QString selected = SuggestedPath(suggested, folder);
    if (!selected.isEmpty()) {
        dialog.setDirectory(QFileInfo(selected).absolutePath());
        dialog.selectFile(selected);
    } else if (!folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    // Accepting with nothing selected counts as Cancel, which keeps constFirst off an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace FileDialog
