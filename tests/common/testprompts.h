#pragma once

#include <QAction>
#include <QMenu>
#include <QPrinter>
#include <functional>
#include <optional>
#include <utility>

#include "prompts.h"

// Answers the programs' questions in a test instead of a user: each kind of question goes to the
// answer the test gave for it, else to the user's box as in the program. The test program's one
// instance (TestPrompts()) is installed when first asked for; an empty answer restores the box.
class TTestPrompts : public TPrompts
{
public:
    using FileAnswer = std::function<QString(const QString &suggested)>;
    using TextAnswer = std::function<void(const QString &caption, const QString &text)>;

    ~TTestPrompts() override { Prompts::Install(nullptr); }

    void AnswerDialog(std::function<int(QDialog &)> f) { Dialog = std::move(f); }
    // The action chosen (triggered then), or none.
    void AnswerMenu(std::function<QAction *(QMenu &, const QPoint &)> f) { Menu = std::move(f); }
    // Stands in for the platform's clipboard taking the data (and its ownership).
    void TakeClipboard(std::function<void(QMimeData *)> f) { Clipboard = std::move(f); }
    void AnswerWarning(TextAnswer f) { Warning = std::move(f); }
    // Gets the starting colour and answers the chosen one, or nothing for Cancel.
    void AnswerColor(std::function<std::optional<QColor>(QWidget *, const QColor &)> f) { Color = std::move(f); }
    // The error report's full text; Yes (true) or No.
    void AnswerError(std::function<bool(const QString &)> f) { Error = std::move(f); }
    void AnswerMessage(TextAnswer f) { Message = std::move(f); }
    void AnswerOpenFile(FileAnswer f) { OpenFile = std::move(f); }
    // Every kind of file saved: a workspace, a window's numbers and its picture.
    void AnswerSaveFile(FileAnswer f) { SaveFile = std::move(f); }
    void AnswerOpenWorkspace(FileAnswer f) { OpenWorkspace = std::move(f); }
    void AnswerFolder(FileAnswer f) { Folder = std::move(f); }
    // The PDF file printing goes to instead of the print dialog; empty for Cancel.
    void AnswerPrint(FileAnswer f) { Print = std::move(f); }
    // The latest file question put, answered here or by the user's dialog.
    const FileQuestion &LastFileQuestion() const { return Asked; }

    int Exec(QDialog &dialog) override { return Dialog ? Dialog(dialog) : TPrompts::Exec(dialog); }
    void Popup(QMenu &menu, const QPoint &global) override
    {
        if (!Menu)
            return TPrompts::Popup(menu, global);
        if (QAction *chosen = Menu(menu, global))
            chosen->trigger();
    }
    void SetClipboard(QMimeData *mime) override { Clipboard ? Clipboard(mime) : TPrompts::SetClipboard(mime); }
    void Report(QWidget *owner, const QString &caption, const QString &text) override
    {
        Message ? Message(caption, text) : TPrompts::Report(owner, caption, text);
    }
    bool Resume(QWidget *owner, const QString &caption, const QString &text) override
    {
        return Error ? Error(text) : TPrompts::Resume(owner, caption, text);
    }
    QString ChooseFile(const FileQuestion &q) override
    {
        Asked = q;
        const FileAnswer &answer = AnswerFor(q.What);
        return answer ? answer(q.Suggested) : TPrompts::ChooseFile(q);
    }
    bool ChoosePrinter(QPrinter &printer, QWidget *parent, const QString &title) override
    {
        if (!Print)
            return TPrompts::ChoosePrinter(printer, parent, title);
        const QString out = Print(QString());
        if (out.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        return true;
    }

    // The answer a kind of question gets: every kind has one, so none is ever left unset.
    const FileAnswer &AnswerFor(FileQuestion::Kind what) const
    {
        switch (what) {
        case FileQuestion::Kind::OpenData:
            return OpenFile;
        case FileQuestion::Kind::OpenWorkspace:
            return OpenWorkspace;
        case FileQuestion::Kind::NumbersFolder:
            return Folder;
        case FileQuestion::Kind::SaveWorkspace:
        case FileQuestion::Kind::SaveNumbers:
        case FileQuestion::Kind::SavePicture:
            break;
        }
        return SaveFile;
    }

protected:
    void ShowWarning(QWidget *parent, const QString &caption, const QString &text) override
    {
        Warning ? Warning(caption, text) : TPrompts::ShowWarning(parent, caption, text);
    }
    std::optional<QColor> ChooseColor(QWidget *parent, const QColor &initial) override
    {
        return Color ? Color(parent, initial) : TPrompts::ChooseColor(parent, initial);
    }

private:
    std::function<int(QDialog &)> Dialog;
    std::function<QAction *(QMenu &, const QPoint &)> Menu;
    std::function<void(QMimeData *)> Clipboard;
    TextAnswer Warning, Message;
    std::function<std::optional<QColor>(QWidget *, const QColor &)> Color;
    std::function<bool(const QString &)> Error;
    FileAnswer OpenFile, SaveFile, OpenWorkspace, Folder, Print;
    FileQuestion Asked {FileQuestion::Kind::OpenData, nullptr, {}, {}, {}, {}, {}};
};

// The test program's answers, installed in place of the user's when first asked for.
inline TTestPrompts &TestPrompts()
{
    static TTestPrompts answers;
    static const bool installed = (Prompts::Install(&answers), true);
    (void)installed;
    return answers;
}
