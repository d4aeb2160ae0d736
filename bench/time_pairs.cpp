// Times two commands as whole processes in interleaved pairs and prints the median ratio.
//   time_pairs RUNS CPU PREP 'COMMAND A' 'COMMAND B'
// Before every run, timed or not, PREP runs under /bin/sh and then sync, both untimed; so each
// run starts with fresh files and nothing dirty in the page cache. Commands are split at
// blanks; a final "> FILE" sends standard output to FILE (created anew), otherwise it goes to
// /dev/null. Both commands run pinned to CPU (on every processor when CPU is "all"), one after
// the other (A first in even pairs, B first in odd ones), RUNS times, after one untimed warm-up
// each. Prints each command's median wall time and peak resident memory, then the median,
// lowest and highest of the per-pair ratios A/B.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<std::string> args;
  std::string stdout_path = "/dev/null";
};

Command parse(const std::string& text) {
  Command command;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word == ">") {
      words >> command.stdout_path;
    } else {
      command.args.push_back(word);
    }
  }
  return command;
}

struct Sample {
  double seconds;
  long max_rss_kib;
};

void prepare(const std::string& prep) {
  if (std::system(prep.c_str()) != 0 || std::system("sync") != 0) {
    std::fprintf(stderr, "time_pairs: preparation failed: %s\n", prep.c_str());
    std::exit(1);
  }
}

Sample time_once(const Command& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, command.stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "time_pairs: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "time_pairs: %s failed\n", argv[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: time_pairs RUNS CPU PREP 'COMMAND A' 'COMMAND B'\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(std::atoi(argv[2]), &cpus);
  if (std::string(argv[2]) != "all" && sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
    std::perror("time_pairs: sched_setaffinity");
    return 1;
  }
  const std::string prep = argv[3];
  const Command a = parse(argv[4]), b = parse(argv[5]);

  for (const Command* warm : {&a, &b}) {
    prepare(prep);
    time_once(*warm);
  }
  std::vector<double> times_a, times_b, ratios;
  long rss_a = 0, rss_b = 0;
  for (int i = 0; i < runs; ++i) {
    // The order alternates from pair to pair, so that neither command always runs second.
    Sample sa{}, sb{};
    for (int turn = 0; turn < 2; ++turn) {
      prepare(prep);
      if ((turn == 0) == (i % 2 == 0)) {
        sa = time_once(a);
      } else {
        sb = time_once(b);
      }
    }
    times_a.push_back(sa.seconds);
    times_b.push_back(sb.seconds);
    ratios.push_back(sa.seconds / sb.seconds);
    rss_a = std::max(rss_a, sa.max_rss_kib);
    rss_b = std::max(rss_b, sb.max_rss_kib);
  }
  std::printf("A: %.3f ms median, peak RSS %ld KiB  (%s)\n", 1e3 * median(times_a), rss_a, argv[4]);
  std::printf("B: %.3f ms median, peak RSS %ld KiB  (%s)\n", 1e3 * median(times_b), rss_b, argv[5]);
  std::printf("A/B: median %.3f, min %.3f, max %.3f over %d pairs\n", median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), runs);
  return 0;
}
