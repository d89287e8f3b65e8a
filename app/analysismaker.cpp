#include "analysismaker.h"

#include <QElapsedTimer>

#include "mdiclient.h"

TAnalysisMaker::~TAnalysisMaker()
{
    TCountQueue::Instance().Remove(this);
}

bool TAnalysisMaker::CountStep(qint64 ms)
{
    if (Waiting.empty()) {
        // In a step of its own: every window is resized, and painted again after it.
        Client.TileChildren();
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        const AnalysisSettings s = std::move(Waiting.front());
        Waiting.pop_front();
        Client.CreateAnalysis(s);
    } while (!Waiting.empty() && clock.elapsed() < ms);
    return false;
}

void TAnalysisMaker::CancelCount()
{
    Waiting.clear();
    TCountQueue::Instance().Remove(this);
}
