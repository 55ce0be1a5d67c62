// The viewer's source page: the whole message as preformatted HTML with its
// header blocks coloured (message headers blue, part headers green, MIME
// boundary lines dark red) and everything else escaped. Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace qg {

// The opening every preformatted viewer page begins with.
inline constexpr std::string_view kPreformattedPageStart =
    "<HTML><META http-equiv=Content-Type content=\"text/html; charset=windows-1251\"><PRE>\r\n";

// Appends text to out with "<", ">", "&" and the double quote written as
// entities; every other byte is copied.
void appendEscaped(std::string& out, std::string_view text);

// The source page of message (the bytes as stored, CR LF kept), after
// kPreformattedPageStart and the optional notice line (escaped, then CR LF).
// A first line of only hexadecimal digits, blanks and carriage returns (the
// store's leading line) is left out. The page has no closing tag.
std::string buildSourcePage(std::string_view message, std::string_view notice = {});

}  // namespace qg
