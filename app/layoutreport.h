#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class TPlxApp;

// What the main window shows and whether it is laid out so that all of it can be read: every
// window inside the area (none behind the unit overview), no two windows overlapping, and,
// while the overview is shown, every column of its table in view and at least as wide as its
// header and the rows in view. RASTERSCOPE_LAYOUT=FILE rewrites FILE after every read of the
// store with the report's text, one fact a line:
//   viewers N / analysis N / overview shown|hidden / columns SHOWN of ALL / rows N
//   area W H / window X Y W H TITLE (in the area, one a window)
//   fault TEXT (one a fault; none when all can be read)
class TLayoutReport : public QObject
{
public:
    // The faults of the main window's present layout, in words; empty when all can be read.
    static QStringList Faults(const TPlxApp &app);
    // The whole report, the faults last.
    static QString Text(const TPlxApp &app);
    // Writes the report after every read when the environment asks for it; else null.
    static TLayoutReport *FromEnvironment(TPlxApp &app);

private:
    TLayoutReport(TPlxApp &app, QString path);
    void Write() const;

    const TPlxApp &App;
    QString Path;
};
