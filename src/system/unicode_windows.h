#pragma once

#include <string>
#include <string_view>

namespace tambrix {

// The program works in UTF-8 throughout; Windows names files and takes its command line in
// UTF-16. These convert at that border. Text that does not convert (a lone surrogate, bytes
// that are no UTF-8) becomes U+FFFD, so a name that cannot be right fails to open rather
// than opening some other file.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tambrix
