#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "access.h"
#include "rasterscope.h"
#include "zmqsink.h"

// What rasterscope's command line asks for, from what the application left of it (Qt takes
// its own options, -platform and the like, out first).
struct StartOptions {
    QString DataFile; // as shown
    QString Workspace;
    QByteArray DataFilePath; // as the system names them, byte for byte
    QByteArray WorkspacePath;
    int RefreshPeriodMs = kRefreshPeriodMs;
    // --serve: the session's numbers over ZeroMQ, as plxserve serves them.
    bool Serve = false;
    ZmqOptions Zmq;
    AccessOptions Access;
    std::string Http; // --http ADDR:PORT: the read-only web page too
};

// Reads the arguments after the program's name, as the system gave them. On one it refuses,
// false with `error` saying why in one line that starts with the program's name.
bool ReadStartOptions(const QList<QByteArray> &args, StartOptions &options, QString &error);
// The same for arguments typed as text.
bool ReadStartOptions(const QStringList &args, StartOptions &options, QString &error);
