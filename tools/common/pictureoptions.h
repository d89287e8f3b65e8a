#pragma once

#include "analysisplot.h"
#include "commandline.h"
#include "viewerframe.h"

namespace toolcli {

// The language of the words a tool's pictures hold: Japanese by default, as the windows' sources
// write them, or English as rasterscope's English catalogue gives them.
enum class PictureLanguage { Japanese, English };

// "--lang ja|en" in the help group `group`, into `target`.
Option DefineLanguageOption(CommandLine &cl, PictureLanguage &target, const std::string &group);

// The analysis picture's words in `lang`.
AnalysisLabels PictureLabels(PictureLanguage lang);
// The words of a viewer's frame of labels, as the window gives them in the language.
ViewerFrameLabels FrameLabels(PictureLanguage lang);

} // namespace toolcli
