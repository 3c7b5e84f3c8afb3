#pragma once
// Opening a URL in the desktop's default browser.
#include <string>
#include <string_view>

#include "base/result.h"

namespace browser {

// Starts `opener` (looked up on PATH) with `url` as its one and only
// argument; no shell is involved, so blanks, quotes and `;` in the URL reach
// the opener unchanged. Returns once the process has started, without
// waiting for it; finished openers are reaped by later calls. Fails for an
// empty URL, one that begins with '-' (it would read as an option), or when
// the opener cannot be started.
Result<void> open_url(std::string_view url, const std::string& opener = "xdg-open");

}  // namespace browser
