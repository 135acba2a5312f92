// Code pages of desktop files: single-byte (DOS, Windows, Mac) and the
// double-byte East Asian ones, converted to and from UTF-8 through iconv.
#pragma once

#include <string>

namespace vt::deskdb {

// The iconv name of a code page as files name it: "1252", "CP850",
// "ANSI 1252", "OEM 437", "ISO-8859-1", "88591", "UTF-8", "windows-1250".
// "" when the name is not one iconv knows.
std::string CodePageName(const std::string& name);

// Bytes of code page cp (an iconv name) as UTF-8. A byte the code page
// leaves undefined is taken as its Latin-1 character, so nothing is lost.
std::string DecodeCodePage(const std::string& bytes, const std::string& cp);

// UTF-8 text in code page cp. False when a character has no form there;
// bad is then that character (as UTF-8).
bool EncodeCodePage(const std::string& utf8, const std::string& cp, std::string& out, std::string* bad = nullptr);

}  // namespace vt::deskdb
