#include "vek_cli/common/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vek_cli {

namespace {

constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

// The line drawn, if any: messages clear it first. Drawing and clearing take the lock, so a
// message never lands in the middle of a line being drawn.
std::mutex terminal;
bool line_shown = false;

// Writes straight to the descriptor: standard error is unbuffered, and the drawing thread must
// not share stdio's state with the threads printing messages.
void put(const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t put = ::write(STDERR_FILENO, at, left);
    if (put <= 0) return;  // a terminal gone: the run goes on without its line
    at += put;
    left -= static_cast<std::size_t>(put);
  }
}

const char CLEAR_LINE[] = "\r\033[K";

std::string duration(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string progress_line(const std::string& command, std::uint64_t done, std::uint64_t total,
                          double seconds) {
  std::string line =
      "vek " + command + ": " + std::to_string(done) + "/" + std::to_string(total) + " entries";
  if (total > 0) line += "  " + std::to_string(done * 100 / total) + "%";
  if (seconds <= 0 || done == 0) return line;
  const double rate = static_cast<double>(done) / seconds;
  line += "  " + std::to_string(static_cast<unsigned long long>(rate + 0.5)) + "/s";
  if (done < total) line += "  " + duration(static_cast<double>(total - done) / rate) + " left";
  return line;
}

bool worth_showing(std::uint64_t done, std::uint64_t total, double seconds) {
  // Nothing done yet says nothing of the run: it may be waiting for another program's lock.
  if (done == 0 || done >= total) return false;
  if (seconds >= 1) return true;
  return seconds >= 0.25 && seconds * static_cast<double>(total) / done > 1;
}

Progress::Progress(std::string command, std::uint64_t total, bool quiet)
    : command_(std::move(command)), total_(total) {
  if (quiet || ::isatty(STDERR_FILENO) != 1) return;
  at_once_ = std::getenv(PROGRESS_AT_ONCE_VARIABLE) != nullptr;
  drawer_ = std::thread([this] { redraw_until_finished(); });
}

void Progress::finish() {
  if (!drawer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(waiting_);
    finished_ = true;
  }
  finished_signal_.notify_all();
  drawer_.join();
  clear_progress_line();
}

void Progress::redraw_until_finished() {
  std::unique_lock<std::mutex> hold(waiting_);
  while (!finished_signal_.wait_for(hold, REDRAW_EVERY, [this] { return finished_; })) {
    draw(done_.load());
  }
}

bool Progress::due(std::uint64_t done, double seconds) const {
  if (at_once_) return done > 0 && done < total_;
  return worth_showing(done, total_, seconds);
}

void Progress::draw(std::uint64_t done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!due(done, seconds)) return;
  const std::lock_guard<std::mutex> drawing(terminal);
  put(CLEAR_LINE + progress_line(command_, done, total_, seconds));
  line_shown = true;
}

void Progress::draw_first(std::uint64_t done) {
  if (done == 0 || done >= total_ || first_drawn_.exchange(true)) return;
  draw(done);
}

void clear_progress_line() {
  const std::lock_guard<std::mutex> drawing(terminal);
  if (!line_shown) return;
  put(CLEAR_LINE);
  line_shown = false;
}

void add_quiet_option(CLI::App& command, bool& quiet) {
  command.add_flag("--quiet,-q", quiet, "No progress line on standard error");
}

}  // namespace vek_cli
