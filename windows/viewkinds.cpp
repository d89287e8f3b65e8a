/*
 * Keeps pointers to the view kinds in one static list, so an added kind must outlive its use.
 */
#include "analysiswin.h"
#include "viewerwin.h"
#include "viewkind.h"

namespace {

std::vector<const TViewKind *> &Kinds()
{
    static std::vector<const TViewKind *> kinds {&TViewerWindow::Kind, &TAnalysisWindow::Kind};
    return kinds;
}

} // namespace

const std::vector<const TViewKind *> &ViewKinds()
{
    return Kinds();
}

void AddViewKind(const TViewKind &kind)
{
    Kinds().push_back(&kind);
}
