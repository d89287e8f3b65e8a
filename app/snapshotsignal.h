#pragma once

#include <QObject>

class QSocketNotifier;
class TPlxApp;

// RASTERSCOPE_SNAPSHOT_DIR=DIR: SIGUSR1 makes the program save every window's numbers into
// DIR, as "全ウィンドウの数値を保存" does (the unit overview's apart: the soak's report reads every
// file there as a window's), then print one line on standard error:
//   rasterscope: saved N windows' numbers into DIR
// (or "rasterscope: unable to write ..." for the files that failed). Scripts use it to take
// snapshots of a running program. Without the variable SIGUSR1 keeps its default action.
class TSnapshotSignal : public QObject
{
public:
    // Installs the handler when the environment asks for it; else null.
    static TSnapshotSignal *FromEnvironment(TPlxApp *app);
    ~TSnapshotSignal() override;

private:
    TSnapshotSignal(TPlxApp *app, QString folder);
    void Save();

    TPlxApp *App;
    QString Folder;
    QSocketNotifier *Notifier = nullptr;
};
