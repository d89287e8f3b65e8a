// The file dialog both programs open: what it is set up with, and what it answers.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "filedialog.h"
#include "leftopen.h"

namespace {

// OK as the dialog's own button gives it (QFileDialog keeps accept() protected).
void Accept(QDialog &dialog)
{
    dialog.accept();
}

struct Seen {
    QFileDialog::AcceptMode AcceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode FileMode = QFileDialog::Directory;
    bool ConfirmsOverwrite = true;
    QString Title;
    QStringList Filters;
    QString Suffix;
    QString Directory;
    QStringList Selected;
    int Questions = 0; // message boxes over the dialog
};

// Runs the dialog; `answer` gets it from inside its event loop once it is up. A message box
// that opens over it is counted and answered Yes.
QString Run(Seen &seen, const std::function<void(QFileDialog &)> &answer, FileDialog::Mode mode, const QString &title,
    const QString &suggested)
{
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++seen.Questions;
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->reject();
        } else if (auto *d = qobject_cast<QFileDialog *>(modal); d && !answered) {
            answered = true;
            seen.AcceptMode = d->acceptMode();
            seen.FileMode = d->fileMode();
            seen.ConfirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
            seen.Title = d->windowTitle();
            seen.Filters = d->nameFilters();
            seen.Suffix = d->defaultSuffix();
            seen.Directory = d->directory().absolutePath();
            seen.Selected = d->selectedFiles();
            // Answered outside this tick, so that the poll goes on seeing what the answer opens.
            QTimer::singleShot(0, d, [d, &answer] { answer(*d); });
        }
    });
    poll.start(10);
    // Should the dialog not close, whatever is open is cancelled rather than left hanging.
    QTimer::singleShot(10000, [] {
        while (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    return FileDialog::Choose(
        nullptr, mode, title, QStringLiteral("Workspace (*.plxws)"), QStringLiteral("plxws"), suggested);
}

} // namespace

class tst_FileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Dir.isValid()); }
    void cleanup() { CheckNoWindowLeftOpen(); }

    void openStartsOnTheSuggestedFile()
    {
        const QString path = Existing(QStringLiteral("a.plxws"));
        Seen seen;
        const QString chosen = Run(
            seen, [](QFileDialog &d) { Accept(d); }, FileDialog::Mode::Open, {}, path);
        QCOMPARE(chosen, path);
        QCOMPARE(seen.AcceptMode, QFileDialog::AcceptOpen);
        QCOMPARE(seen.FileMode, QFileDialog::ExistingFile);
        QCOMPARE(seen.Filters, QStringList {QStringLiteral("Workspace (*.plxws)")});
        QCOMPARE(seen.Suffix, QStringLiteral("plxws"));
        QCOMPARE(seen.Directory, Dir.path());
        QCOMPARE(seen.Selected, QStringList {path});
    }

    void cancelGivesNothing()
    {
        Seen seen;
        const QString chosen = Run(
            seen, [](QFileDialog &d) { d.reject(); }, FileDialog::Mode::Open, {}, Existing(QStringLiteral("b.plxws")));
        QVERIFY(chosen.isEmpty());
    }

    void saveAddsTheSuffix()
    {
        Seen seen;
        const QString chosen = Run(
            seen, [](QFileDialog &d) { Accept(d); }, FileDialog::Mode::Save, QStringLiteral("Save workspace"),
            Dir.filePath(QStringLiteral("layout")));
        QCOMPARE(chosen, Dir.filePath(QStringLiteral("layout.plxws")));
        QCOMPARE(seen.AcceptMode, QFileDialog::AcceptSave);
        QCOMPARE(seen.Title, QStringLiteral("Save workspace"));
    }

    // The caller replaces the file safely; the dialog asks nothing.
    void saveOverAnExistingFileAsksNothing()
    {
        const QString path = Existing(QStringLiteral("c.plxws"));
        Seen seen;
        const QString chosen = Run(
            seen, [](QFileDialog &d) { Accept(d); }, FileDialog::Mode::Save, {}, path);
        QCOMPARE(seen.Questions, 0);
        QVERIFY(!seen.ConfirmsOverwrite);
        QCOMPARE(chosen, path);
    }

private:
    QString Existing(const QString &name)
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir Dir;
};

QTEST_MAIN(tst_FileDialog)
#include "tst_filedialog.moc"
