#pragma once

#include <QObject>

// Qt shows the program's name in place of an empty caption; a blank one keeps it empty. An
// event filter of the whole application.
class TBlankCaptions : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};
