#pragma once
// The output behind the PLOG_* macros. logging.cpp installs one at start-up;
// nothing else should need this header.
#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"

namespace plog::detail {

class Backend {
public:
    virtual ~Backend() = default;
    // The most verbose level any target may pass; Off for none.
    virtual Level max_level() const = 0;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(Level level, std::string_view target, std::string_view file, int line,
                       const std::string& message) = 0;
};

// Replaces the installed backend (nullptr removes it).
void install_backend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> installed_backend();

// The call site's path from the source tree's root ("src/services/kube_svc.cpp").
std::string_view source_path(const char* file);

}  // namespace plog::detail
