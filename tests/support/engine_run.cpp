/*
 * Runs the engine with a sink that turns each event into a log line, and supplies a small
 * catalogue and a guard for the platform hooks.
 */
#include "engine_run.h"

#include <cstdint>

#include "catalogue_text.h"
#include "engine/log_text.h"
#include "engine/rename_engine.h"
#include "platform/hooks.h"
#include "run_program.h"

namespace shelvix::test {

EventSink lines_into(std::vector<std::string>& lines, std::function<void(std::string_view line)> also) {
  // The sink keeps a reference to `lines`, so the vector must outlive it; `also` is moved in.
  return [&lines, also = std::move(also)](const FileEvent& event) {
    lines.push_back(log_line(event));
    if (also) also(lines.back());
  };
}

std::vector<std::string> run_engine(const std::vector<std::string>& dirs, const Args& options,
                                    const Catalogue& catalogue, std::stop_token stop) {
  std::vector<std::string> lines;
  main_rename(dirs, lines_into(lines), options, catalogue, std::move(stop));
  return lines;
}

const Catalogue& game_catalogue() {
  // Loaded on the first call, then shared by later ones.
  static const Catalogue cat = load_catalogue(folder_of({sha1_entry("AAA", "GAME.ROM", "\"Game Long.rom\"")}));
  return cat;
}

HookGuard::~HookGuard() {
  platform::hooks::before_file_open = nullptr;
  platform::hooks::after_listing = nullptr;
  platform::hooks::on_identity_lookup = nullptr;
  platform::hooks::rename_fallback = 0;
  platform::hooks::max_buffer = SIZE_MAX;
}

}  // namespace shelvix::test
