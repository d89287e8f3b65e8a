/*
 * Sets up one QFileDialog on the stack from the mode and the suggested path, runs it modally and
 * reduces its outcome to a single path, where an empty string stands for no choice.
 */
#include "filedialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace FileDialog {

QString Choose(QWidget *parent, Mode mode, const QString &title, const QString &filter, const QString &suffix,
    const QString &suggested)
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
    // absolutePath resolves a bare name against the current directory, so a suggested "a.txt"
    // opens the dialog there.
    if (!suggested.isEmpty()) {
        dialog.setDirectory(QFileInfo(suggested).absolutePath());
        dialog.selectFile(suggested);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace FileDialog
