#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "recordingwatch.h"
#include "refreshtrace.h"

class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QSettings;
class TPictureWindow;
class TPlxData;
class TPlxMDIClient;
class TRefreshCycle;
class TSession;
class TNwbExport;
class TUnitOverviewDock;
struct OverviewState;

// The application's main window: the MDI frame with its menu bar, keys, status bar and
// time indicator, and the commands that are not window commands.
class TPlxApp : public QMainWindow
{
    Q_OBJECT
public:
    // The windows show the items of a session over `store`, which its refresh cycle updates;
    // `trace` hears of every refresh.
    explicit TPlxApp(TPlxData &store, std::unique_ptr<TRefreshTraceSink> trace = nullptr);
    ~TPlxApp() override;

    // Names the program and sets its font and captions; once the QApplication exists.
    static void InitApplication();

    TPlxMDIClient *GetClient() const { return Client; }
    TRefreshCycle *GetRefresh() const { return Refresh; }
    TSession &GetSession() const { return *Live; }
    QLabel *GetIndicator() const { return pIndicator; }
    // The unit overview panel and the window menu's item that shows it.
    TUnitOverviewDock *GetOverview() const { return Overview; }
    QAction *OverviewItem() const { return OverviewAction; }
    // The overview as a workspace keeps it (none when it is as new), and back (none: as new).
    std::optional<OverviewState> DescribeOverview() const;
    void RestoreOverview(const std::optional<OverviewState> &state);

    // Says in the status bar whether the recording is waited for, refused (with one message)
    // or stopped, as it stands at `nowMs` (a steady clock); a timer looks every second.
    void LookAtRecording(std::uint64_t nowMs);
    QLabel *GetRecordingState() const { return RecordingLabel; }

    void ReadDataFile(const QString &path);
    // The same for a path as the system names it, byte for byte.
    void ReadDataFile(const QByteArray &nativePath);
    bool ReadWorkspace(const QString &path);
    bool ReadWorkspace(const QByteArray &nativePath);

    // A window's numbers as the tools write them (JSON, or CSV for a .csv path), with the
    // recording and the moment; false when the file cannot be written.
    bool WriteNumbers(TPictureWindow *w, const QString &path);
    // The unit overview's numbers as plxpeth --units gives them (JSON, or CSV for a .csv path),
    // with the recording and the records the panel has read; false when the file cannot be written.
    bool WriteOverviewNumbers(const QString &path);
    // Every window's numbers into `folder`, one file per window, and `withOverview` the unit
    // overview's when it is shown; the paths that failed.
    QStringList SaveAllNumbers(const QString &folder, bool withOverview = false);

    // The settings that keep the recent files (recordings and workspaces, newest first) between
    // runs; without any, the list lasts the run. The caller keeps ownership.
    void SetSettings(QSettings *settings);
    QStringList RecentFiles() const { return Recent; }
    // The workspace file the last retrieve or save named; empty before either.
    QString WorkspacePath() const { return WorkspaceFile; }

public Q_SLOTS:
    void CmOpenFile();
    void CmPrintSetup();
    void CmPrint();
    void CmSaveWorkspace();
    // Saves the workspace to the file it was retrieved from or saved to; asks when it has none.
    void CmSaveWorkspaceAgain();
    void CmRetrieveWorkspace();
    void About();
    void CmHelpContents();
    void CmHelpUsing();
    // Asks for a file and saves the window's numbers there.
    void CmSaveNumbers(TPictureWindow *w);
    // Asks for a file and saves the unit overview's numbers there.
    void CmSaveOverviewNumbers();
    // Asks for a folder and saves every window's numbers there, one file per window.
    void CmSaveAllNumbers();
    // Asks for the metadata and a file and writes there, as plxnwb --until-record does, the
    // records read so far with the unit overview's conditions and settings, off the event loop.
    void CmExportNwb();
    // Whether that file is being written.
    bool IsExportingNwb() const { return Export != nullptr; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenus();
    // The overview panel, hidden, and what it asks of the windows.
    void BuildOverview();
    void BuildStatusBar();
    void RebuildWindowMenu();
    void RebuildRecentMenu();
    // Opens a recent file as Ctrl+O or F3 would, or drops it from the list when it is gone.
    void OpenRecent(const QString &path);
    void AddRecent(const QString &path);
    void KeepRecent();
    // The workspace's bytes to `path`; on success the workspace is named after it.
    void WriteWorkspace(const QString &path);
    void NameWorkspace(const QString &path);
    // The folder of the recording, where the file dialogs start; empty before one is opened.
    QString RecordingFolder() const;
    bool PrintPicture(TPictureWindow *w, QPrinter &printer);
    // Asks for a file, suggesting `title`, and has `write` save the numbers there.
    void SaveNumbersAs(const QString &title, const std::function<bool(const QString &)> &write);
    // The workspace file's bytes, read: every window it describes, the overview as it keeps it.
    // None when it was read in full, else what went wrong (empty: reported already).
    std::optional<QString> RestoreWorkspace(const QByteArray &raw);
    // A failure of one of the shell's commands, in a warning box owned by `owner`.
    static void Message(QWidget *owner, const QString &caption, const QString &text);

    TPlxData &Store;
    std::unique_ptr<QPrinter> Printer;
    std::unique_ptr<TSession> Live;
    TPlxMDIClient *Client = nullptr;
    TRefreshCycle *Refresh = nullptr;
    QLabel *pIndicator = nullptr;
    QLabel *CatchUpLabel = nullptr;
    QLabel *CountLabel = nullptr; // the windows' counting, while it goes on
    QLabel *RecordingLabel = nullptr; // waiting for the file, refused, or stopped; else hidden
    TRecordingWatch Watch;
    QMenu *WindowMenu = nullptr;
    QList<QAction *> WindowCommands; // the window menu's commands; null for a separator
    TUnitOverviewDock *Overview = nullptr;
    QAction *OverviewAction = nullptr;
    QString DataFile;
    std::unique_ptr<TNwbExport> Export; // the NWB file being written
    QString WorkspaceFile;
    QMenu *RecentMenu = nullptr;
    QSettings *Settings = nullptr;
    QStringList Recent;
};
