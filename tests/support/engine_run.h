// Running the engine in a test: its log lines, the catalogue most cases
// use, and the platform's test hooks reset however a test ends.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/args.h"
#include "engine/file_event.h"

namespace shelvix::test {

/// A sink that appends each event's log line to `lines` and, when given,
/// hands the line to `also`.
EventSink lines_into(std::vector<std::string>& lines, std::function<void(std::string_view line)> also = {});

/// Runs the engine over `dirs` and gives its log lines in order.
std::vector<std::string> run_engine(const std::vector<std::string>& dirs, const Args& options,
                                    const Catalogue& catalogue, std::stop_token stop = {});

/// The one catalogue most cases use: the content "AAA" is GAME.ROM, with
/// the long name "Game Long.rom".
const Catalogue& game_catalogue();

/// Resets every test hook of the platform layer when a test ends, passed
/// or not.
struct HookGuard {
  HookGuard() = default;
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;
  ~HookGuard();
};

}  // namespace shelvix::test
