/*
 * Registers each item with its owning session; Fold marks the item behind before updating it under
 * Guard.
 */
#include "sessionitem.h"

#include "session.h"

TSessionItem::TSessionItem(TSession &session) : QObject(&session), Owner(session)
{
    session.Register(this);
}

TSessionItem::~TSessionItem() = default;

const TPlxData &TSessionItem::Store() const
{
    return Owner.Store();
}

void TSessionItem::Fold()
{
    ReadWaiting();
    Owner.Report().Guard([this] { Update(); });
}
