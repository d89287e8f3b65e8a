#pragma once

#include "sessionitem.h"
#include "viewer.h"

// The raster and histogram of one channel and unit: the engine, its parameters, and the update
// flag, set once the engine has taken in the store's newest records.
class TViewerItem : public TSessionItem
{
    Q_OBJECT
public:
    // A new window's parameters, channel 1, unit 1, rebuilt from what the store holds.
    explicit TViewerItem(TSession &session);

    TRasterViewer &Viewer() { return Engine; }
    const TRasterViewer &Viewer() const { return Engine; }
    bool GetUpdateFlag() const { return UpdateFlag; }
    void SetUpdateFlag(bool set) { UpdateFlag = set; }

    void ReadWaiting() override { UpdateFlag = false; }
    // Takes in the store's newest records once per read.
    void Update() override;
    // Empty, taking the store in again before its next paint.
    void Restart() override;
    void WorkspaceRestored() override;
    std::string Numbers(const SnapshotSource &source, NumbersFormat format) override;

Q_SIGNALS:
    // The engine has folded a read in: its view lays itself out again.
    void Folded();
    // Another recording: the view goes back to its origin and repaints.
    void Restarted();
    // A workspace was restored: the view goes back to its origin, painted with the others later.
    void Restored();

private:
    TRasterViewer Engine;
    bool UpdateFlag = false;
};
