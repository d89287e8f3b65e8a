#pragma once

#include <QString>
#include <QStringList>

#include "rasterscope.h"

// What rasterscope's command line asks for, from what the application left of it (Qt takes
// its own options, -platform and the like, out first).
struct StartOptions {
    QString DataFile;
    QString Workspace;
    int RefreshPeriodMs = kRefreshPeriodMs;
};

// Reads the arguments after the program's name. On one it refuses, false with `error` saying
// why in one line that starts with the program's name.
bool ReadStartOptions(const QStringList &args, StartOptions &options, QString &error);
