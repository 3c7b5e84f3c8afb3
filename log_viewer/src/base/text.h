#pragma once
// Helpers on plain text. They look at ASCII bytes only, so they never cut a
// UTF-8 character. Pure functions, any thread.
#include <string>
#include <string_view>

// The text without leading and trailing ASCII white space (space, \t, \n,
// \v, \f, \r).
std::string_view trim(std::string_view s);
// The same, in place, for a text given away.
std::string trim(std::string&& s);
