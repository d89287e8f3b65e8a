#pragma once

#include <exception>
#include <string>

// The message exception of the system: trouble in the data or in a stored file.
// It travels up to the program's one top-level error report, which shows its text.
class xmsg : public std::exception
{
public:
    explicit xmsg(std::string msg) : Msg(std::move(msg)) { }
    const char *what() const noexcept override { return Msg.c_str(); }
    const std::string &why() const noexcept { return Msg; }

private:
    std::string Msg;
};
