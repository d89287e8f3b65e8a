#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "rasterscope.h"

// What rasterscope's command line asks for, from what the application left of it (Qt takes
// its own options, -platform and the like, out first).
struct StartOptions {
    QString DataFile; // as shown
    QString Workspace;
    QByteArray DataFilePath; // as the system names them, byte for byte
    QByteArray WorkspacePath;
    int RefreshPeriodMs = kRefreshPeriodMs;
};

// Reads the arguments after the program's name, as the system gave them. On one it refuses,
// false with `error` saying why in one line that starts with the program's name.
bool ReadStartOptions(const QList<QByteArray> &args, StartOptions &options, QString &error);
// The same for arguments typed as text.
bool ReadStartOptions(const QStringList &args, StartOptions &options, QString &error);
