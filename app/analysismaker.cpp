#include "analysismaker.h"

#include <QElapsedTimer>

TAnalysisMaker::~TAnalysisMaker()
{
    Queue.Remove(this);
}

bool TAnalysisMaker::CountStep(qint64 ms)
{
    if (Waiting.empty()) {
        // In a step of its own: every window is resized, and painted again after it.
        Tile();
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        const AnalysisSettings s = std::move(Waiting.front());
        Waiting.pop_front();
        Make(s);
    } while (!Waiting.empty() && clock.elapsed() < ms);
    return false;
}

void TAnalysisMaker::CancelCount()
{
    Waiting.clear();
    Queue.Remove(this);
}
