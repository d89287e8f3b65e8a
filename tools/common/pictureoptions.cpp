/*
 * Lets a tool choose the language of its pictures and supplies the matching label sets. The option
 * stores the choice during parsing, and the two label functions then map it to texts, Japanese
 * being the label types' own defaults.
 */
#include "pictureoptions.h"

namespace toolcli {

Option DefineLanguageOption(CommandLine &cl, PictureLanguage &target, const std::string &group)
{
    // The callback keeps a reference, so target must outlive the parsing; without the option it
    // retains the caller's initial value. Matching is case-sensitive.
    return cl
        .Value("--lang", "LANG", "the language of the pictures' words: ja (the default) or en",
            [&target](const std::string &v) {
                if (v == "ja")
                    target = PictureLanguage::Japanese;
                else if (v == "en")
                    target = PictureLanguage::English;
                else
                    return "--lang: '" + v + "' is not ja or en";
                return std::string();
            })
        .Group(group);
}

AnalysisLabels PictureLabels(PictureLanguage lang)
{
    if (lang == PictureLanguage::Japanese)
        return {};
    // Starts from the defaults, so a label not assigned here would stay in its default wording.
    // The %1 is a placeholder and must be kept.
    AnalysisLabels l;
    l.Condition = "Condition";
    l.Trials = "Trials";
    l.Baseline = "Baseline (imp/s)";
    l.Peak = "Peak (imp/s @ ms)";
    l.Latency = "Latency (ms)";
    l.Responsive = "Responds";
    l.PValue = "p (live)";
    l.OnsetOffset = "Onset–offset";
    l.Needed = "Trials needed";
    l.NeededMore = "≈ %1 more";
    l.NoEffect = "no effect seen";
    l.NoTrials = "No complete trial yet";
    return l;
}

ViewerFrameLabels FrameLabels(PictureLanguage lang)
{
    if (lang == PictureLanguage::Japanese)
        return {};
    return {.Unit = "ch %1 · unit %2", .Trigger = "trigger %1"};
}

} // namespace toolcli
