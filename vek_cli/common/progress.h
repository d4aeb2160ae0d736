// How far a long run is, on standard error when it is a terminal: entries done, the total,
// the rate and the time left, one line redrawn in place, as zstd, rsync and curl show theirs.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vek_cli {

/// The line for `done` of `total` entries `seconds` into the run:
/// `vek export: 1200/2000 entries  60%  4100/s  0:01 left`.
std::string progress_line(const std::string& command, std::uint64_t done, std::uint64_t total,
                          double seconds);

/// True when the line is worth drawing: an entry is done, and the run has lasted a second, or
/// a quarter of one and is on its way to lasting more than a second; never once all are done.
bool worth_showing(std::uint64_t done, std::uint64_t total, double seconds);

/// The environment variable that, set, draws the line the moment the first entry is done
/// instead of once the run has lasted a second: for the tests, which see the line of a run too
/// short to be worth one. Not for users, and not in --help.
inline constexpr char PROGRESS_AT_ONCE_VARIABLE[] = "VEK_TEST_PROGRESS_AT_ONCE";

/// The progress of one run. A thread of its own redraws the line ten times a second; the
/// workers only count.
class Progress {
 public:
  /// Starts counting `total` entries of `command` ("export"). Nothing is ever drawn when
  /// `quiet` is set or standard error is not a terminal.
  Progress(std::string command, std::uint64_t total, bool quiet);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Counts `count` more entries done; threads may call it at once.
  void advance(std::uint64_t count = 1) {
    const std::uint64_t done = done_ += count;
    if (at_once_) draw_first(done);
  }
  /// Counts `done` entries done in all.
  void reach(std::uint64_t done) {
    done_ = done;
    if (at_once_) draw_first(done);
  }
  /// Stops redrawing and takes the line off the terminal, before the run's last messages.
  void finish();

 private:
  void redraw_until_finished();
  // Whether the line is worth drawing now, `done` entries and `seconds` into the run.
  bool due(std::uint64_t done, double seconds) const;
  // Draws the line for `done` entries over the one shown.
  void draw(std::uint64_t done);
  // Draws the line once, at the first entry done, when it is wanted at once.
  void draw_first(std::uint64_t done);

  const std::string command_;
  const std::uint64_t total_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> done_{0};
  bool at_once_ = false;
  std::atomic<bool> first_drawn_{false};
  std::mutex waiting_;
  std::condition_variable finished_signal_;
  bool finished_ = false;
  std::thread drawer_;
};

/// Takes a progress line off the terminal, if one is drawn, so that a message printed next
/// starts at the left; the line comes back at the next redraw.
void clear_progress_line();

/// Adds `--quiet`, which keeps the progress line off standard error.
void add_quiet_option(CLI::App& command, bool& quiet);

}  // namespace vek_cli
