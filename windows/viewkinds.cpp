#include "analysiswin.h"
#include "viewerwin.h"
#include "viewkind.h"

const std::vector<const TViewKind *> &ViewKinds()
{
    static const std::vector<const TViewKind *> kinds {&TViewerWindow::Kind, &TAnalysisWindow::Kind};
    return kinds;
}
