#pragma once
// The reason a server gives on an error page, as one short line for a
// message: the visible text of an HTML page (its head, scripts and styles
// left out, the common entities read; its title when it shows nothing else)
// or a plain text, blanks and line ends folded into single blanks.
#include <cstddef>
#include <string>
#include <string_view>

// The page's text in UTF-8; "" when it has none or when it is longer than
// maxBytes (a long page is a generic one, not a reason to tell).
std::string ErrorPageText(std::string_view page, std::size_t maxBytes);
