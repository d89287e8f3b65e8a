#pragma once

#include <QObject>

class QSettings;

// How viewer windows show their picture: framed by its labels (the time axis, the rate scale,
// the unit and trigger), and then scaled to the window's size. The frame off gives the plain
// picture, at its own size. One set for every window; the program keeps it in its settings.
struct ViewOptions {
    bool Labels = false;
    bool Fit = false;

    bool operator==(const ViewOptions &) const = default;
};

// The options in use, and the signal that they changed. A window made without the program's
// settings (a test, a tool) shows the plain picture; the program's settings start framed.
class TViewOptions : public QObject
{
    Q_OBJECT
public:
    static TViewOptions &Instance();
    static const ViewOptions &Current() { return Instance().Options; }
    // Every viewer window follows, and the settings keep them when the program gave its own.
    static void Set(const ViewOptions &options);

    // From the settings (the frame on, not fitted, where they hold nothing), kept there from now on.
    static void Load(QSettings &settings);
    // The program's settings are gone: changes are no longer kept.
    static void Unload();

Q_SIGNALS:
    void Changed();

private:
    ViewOptions Options;
    QSettings *Settings = nullptr;
};
