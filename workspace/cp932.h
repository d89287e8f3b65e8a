#pragma once

#include <string>
#include <string_view>

// Window titles are stored in the Japanese Windows code page (932), the language of the
// original program, so that workspace files move between the two. These convert between
// that code page and UTF-8; a character that has no counterpart, or a byte sequence that is
// not valid in the source encoding, becomes '?'. Zero bytes are kept.
namespace workspace {

std::string Cp932ToUtf8(std::string_view bytes);
std::string Utf8ToCp932(std::string_view text);

} // namespace workspace
