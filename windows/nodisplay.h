#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

// Held while a program makes its QApplication: when Qt can start no platform (no display to
// connect to), the program says how to run it, on standard error, and ends with status 1,
// instead of Qt's abort. Qt's own warnings before it pass as they would.
class TNoDisplayHint
{
public:
    explicit TNoDisplayHint(const char *program)
    {
        Program() = program;
        Previous() = qInstallMessageHandler(Handle);
    }
    ~TNoDisplayHint() { qInstallMessageHandler(Previous()); }
    TNoDisplayHint(const TNoDisplayHint &) = delete;
    TNoDisplayHint &operator=(const TNoDisplayHint &) = delete;

private:
    static const char *&Program()
    {
        static const char *name = "";
        return name;
    }
    static QtMessageHandler &Previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void Handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtFatalMsg) {
            if (Previous())
                Previous()(type, context, text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
            return;
        }
        std::fprintf(stderr,
            "%s: no display to show its windows on: set DISPLAY (for example DISPLAY=:0), or run it with "
            "-platform offscreen\n",
            Program());
        std::fflush(stderr);
        std::_Exit(1);
    }
};
