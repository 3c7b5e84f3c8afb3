// Process entry: data directory, logger, icon, then the window shell runs the
// application until its window closes. Exit status 0 also when the window
// cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/data_dir.h"
#include "base/log.h"
#include "base/log_targets.h"
#include "base/logging.h"
#include "platform/assets.h"
#include "platform/window_shell.h"

int main(int argc, char** argv) {
    const auto data_dir = find_data_dir();

    LoggerOptions log_options;
    log_options.data_dir = data_dir;
    log_options.levels = LevelSpec::from_env_value(process_env(kLogLevelEnv));
    init_logger_or_report(log_options);

    auto icon = platform::decode_icon(assets::app_icon());
    if (!icon) {
        PLOG_ERROR(log_target::MAIN, "Failed to load app icon: {}", icon.error().message);
        std::fprintf(stderr, "Failed to load app icon\n");
        std::abort();
    }

    // Only the first argument counts; further ones are ignored.
    std::vector<std::string> args;
    if (argc > 1) args.emplace_back(argv[1]);

    platform::WindowOptions options;
    options.icon = std::move(icon.value());
    auto ran = platform::run("Pelnora", options, data_dir, [&](platform::CreationContext& cc) {
        return Zoret::create_for_shell(cc, args);
    });
    if (!ran) PLOG_ERROR(log_target::MAIN, "Failed to run: {}", ran.error().message);
    shutdown_logger();
    return 0;
}
