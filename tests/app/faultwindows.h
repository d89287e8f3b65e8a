// What the suites that play a rig's or a share's faults share: recordings from the simulator,
// a main window with windows on several channels and units, a refresh run to its end, and
// each window's numbers held against plxpeth's on the file as it stands.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <vector>

#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "rasterscope.h"
#include "refreshcycle.h"
#include "simulation.h"
#include "viewerwin.h"

namespace faultwindows {

inline std::vector<unsigned char> Recording(SimConfig config, double seconds)
{
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(seconds * 1000.0), bytes);
    AppendTail(bytes);
    return bytes;
}

inline SimConfig Config(std::uint64_t seed, int waveformWords = 8)
{
    SimConfig config;
    config.Seed = seed;
    config.Channels = 3;
    config.WaveformWords = waveformWords;
    return config;
}

// The main window shown, with windows on different channels and units.
inline QList<TViewerWindow *> OpenWindows(TPlxApp &app)
{
    app.show();
    if (!QTest::qWaitForWindowExposed(&app))
        return {};
    QList<TViewerWindow *> windows;
    for (const auto &[channel, unit] : {std::pair {1, 1}, {2, 1}, {3, 2}}) {
        TViewerWindow *w = app.GetClient()->CreateChild();
        w->GetViewer().SetChannel(channel);
        w->GetViewer().SetUnit(unit);
        windows.append(w);
    }
    return windows;
}

// One refresh, and the catch-up it starts, to its end.
inline void Refresh(TPlxApp &app)
{
    app.GetRefresh()->EvTimer(kRefreshTimerId);
    while (app.GetRefresh()->IsCatchingUp())
        QCoreApplication::processEvents();
}

inline QList<int> Ints(const QJsonArray &a)
{
    QList<int> v;
    for (const auto &x : a)
        v.append(x.toInt());
    return v;
}

// The window's numbers against plxpeth's on the file as it now stands (up to `untilRecord`
// records when not 0): the trials drawn with their triggers, the columns and the bars.
inline void CompareWithPeth(TViewerWindow *w, const QString &file, std::uint32_t untilRecord = 0)
{
    TRasterViewer &v = w->GetViewer();
    QStringList args {file, QStringLiteral("--channel"), QString::number(v.GetChannel()), QStringLiteral("--unit"),
        QString::number(v.GetUnit())};
    if (untilRecord != 0)
        args << QStringLiteral("--until-record") << QString::number(untilRecord);
    QProcess peth;
    peth.start(QStringLiteral(PLXPETH_BINARY), args);
    QVERIFY(peth.waitForFinished(60000));
    QCOMPARE(peth.exitCode(), 0);
    const QJsonObject json = QJsonDocument::fromJson(peth.readAllStandardOutput()).object();

    TRasterPicture picture;
    v.ComputePicture(picture);
    const QString where = w->windowTitle();
    QVERIFY2(picture.Trials > 0, qPrintable(where));
    QCOMPARE(json.value(QStringLiteral("trials_drawn")).toInt(), static_cast<int>(picture.Trials));
    QList<int> triggers, columns, bars;
    for (const auto &t : json.value(QStringLiteral("trials")).toArray())
        triggers.append(t.toObject().value(QStringLiteral("trigger_ms")).toInt());
    for (const auto &b : json.value(QStringLiteral("bars")).toArray())
        bars.append(b.toArray().at(2).toInt());
    QList<int> ownTriggers, ownColumns, ownBars;
    for (std::uint32_t t : picture.TriggerTime)
        ownTriggers.append(static_cast<int>(t));
    for (std::uint32_t c : picture.Columns)
        ownColumns.append(static_cast<int>(c));
    for (const TRasterPicture::Bar &b : picture.Bars)
        ownBars.append(static_cast<int>(b.Height));
    columns = Ints(json.value(QStringLiteral("columns")).toArray());
    QCOMPARE(ownTriggers, triggers);
    QCOMPARE(ownColumns, columns);
    QCOMPARE(ownBars, bars);
}

// Every window against plxpeth, stopping at the first that differs.
inline bool EachMatchesPeth(const QList<TViewerWindow *> &windows, const QString &file, std::uint32_t untilRecord = 0)
{
    for (TViewerWindow *w : windows) {
        CompareWithPeth(w, file, untilRecord);
        if (QTest::currentTestFailed())
            return false;
    }
    return true;
}

} // namespace faultwindows
