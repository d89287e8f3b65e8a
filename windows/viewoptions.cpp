/*
 * Holds one set of view options for the whole process, writes it to the attached settings on every
 * Set, and signals only when a value differs.
 */
#include "viewoptions.h"

#include <QSettings>

namespace {

const char kLabelsKey[] = "view/labels";
const char kFitKey[] = "view/fit";

} // namespace

TViewOptions &TViewOptions::Instance()
{
    static TViewOptions options;
    return options;
}

void TViewOptions::Set(const ViewOptions &options)
{
    TViewOptions &self = Instance();
    if (self.Settings) {
        self.Settings->setValue(QLatin1String(kLabelsKey), options.Labels);
        self.Settings->setValue(QLatin1String(kFitKey), options.Fit);
    }
    if (options == self.Options)
        return;
    self.Options = options;
    Q_EMIT self.Changed();
}

void TViewOptions::Load(QSettings &settings)
{
    // Detached while Set runs, so that defaults standing in for missing keys are not written to
    // the settings.
    Instance().Settings = nullptr;
    Set({.Labels = settings.value(QLatin1String(kLabelsKey), true).toBool(),
        .Fit = settings.value(QLatin1String(kFitKey), false).toBool()});
    Instance().Settings = &settings;
}

void TViewOptions::Unload()
{
    Instance().Settings = nullptr;
}
