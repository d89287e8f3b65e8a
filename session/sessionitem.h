#pragma once

#include <QObject>
#include <string>

class TPlxData;
class TSession;

// What a snapshot names besides its numbers: the recording and the program.
struct SnapshotSource {
    std::string File;
    std::string ProgramVersion;
};

// How numbers are written: plxpeth's JSON, or its CSV.
enum class NumbersFormat {
    Json,
    Csv,
};

// One live analysis of the session, shown by one view: it takes in what the store reads and
// keeps what its view draws. The session owns it (as its QObject parent); the view that shows
// it deletes it when it goes. GUI thread only.
class TSessionItem : public QObject
{
    Q_OBJECT
public:
    ~TSessionItem() override;

    // The store has read anew: what the item holds is behind until it folds the read in.
    virtual void ReadWaiting() { }
    // Takes in the store's newest records, once per read.
    virtual void Update() = 0;
    // Another recording: the item starts over.
    virtual void Restart() = 0;
    // A workspace was restored: an item that keeps no count of its own starts over.
    virtual void WorkspaceRestored() { }
    // The item's numbers as the tools write them.
    virtual std::string Numbers(const SnapshotSource &source, NumbersFormat format) = 0;

    // Folds the latest read in as the refresh cycle does: a failure is reported, not thrown.
    void Fold();

    TSession &Session() const { return Owner; }
    const TPlxData &Store() const;

    // How long the view's last repaint took, which the refresh cycle's paint slices budget by.
    qint64 RepaintCost() const { return CostMs; }
    void SetRepaintCost(qint64 ms) { CostMs = ms; }

Q_SIGNALS:
    // The view paints the item before returning.
    void RepaintWanted();

protected:
    explicit TSessionItem(TSession &session);

private:
    TSession &Owner;
    qint64 CostMs = 0;
};
