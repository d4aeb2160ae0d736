// The commit protocol with each I/O step failing in turn, through the I/O layer's fault hook:
// after every failure the file is as it was, or whole new, or in the state the result names,
// in which each entry gives its old image or its new one.
#include "vek/write/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek/io/io_hook.h"
#include "vek/survey.h"
#include "vek/write/batch_put.h"
#include "vek/write/put.h"

namespace vek {
namespace {

using test::Bytes;

constexpr unsigned WIDTH = 32;
constexpr unsigned HEIGHT = 12;

// The steps the hook has seen (on every thread of a commit that copies on several), and the one
// from which it fails them (0: none).
std::atomic<std::size_t> steps_seen{0};
std::size_t failing_from = 0;
bool failing_on = false;  // every step from failing_from, else that one alone

bool count_and_fail(IoStep) {
  const std::size_t step = ++steps_seen;
  const bool fail =
      failing_from != 0 && (step == failing_from || (failing_on && step > failing_from));
  if (fail) errno = EIO;
  return fail;
}

// Runs `commit` with the fault hook set, counting its steps from 0: the files it works on are
// made and read back without it.
template <typename Commit>
auto hooked(Commit commit) {
  steps_seen = 0;
  set_io_fault(count_and_fail);
  auto result = commit();
  set_io_fault(nullptr);
  return result;
}

// Runs `c.run` on a copy of `before`, failing its n-th step (and, `on`, every later one; none
// when n is 0); gives how it ended and the file it left.
template <typename Case>
auto failing(const Case& c, std::size_t n, bool on) {
  failing_from = n;
  failing_on = on;
  File vek = test::memory_file(c.before);
  const auto ended = c.run(vek);
  failing_from = 0;
  return std::make_pair(ended, test::contents(vek));
}

// How a commit ended.
struct Ended {
  PutStatus status = PutStatus::done;
  Leftover left = Leftover::nothing;
  int error = 0;
};

// A commit to try: the file before, what it holds after, the entries that show a new image,
// and the run itself on a copy of the file.
struct CommitCase {
  std::string what;
  Bytes before;
  Bytes after;
  std::vector<unsigned> changed;
  Bytes image;  // the new image of every changed entry but `other`
  unsigned other = 99;
  Bytes other_image;
  std::function<Ended(File& vek)> run;
  bool in_place = false;  // some change is written in place: every phase is reached
};

Bytes sparse() {
  Bytes image(WIDTH * HEIGHT, 0);
  for (unsigned y = 0; y < HEIGHT; y += 3) image[y * WIDTH + y % WIDTH] = 9;
  return image;
}

Bytes dense(std::uint8_t value) {
  return Bytes(WIDTH * HEIGHT, value);
}

Bytes appended(Bytes file, const Bytes& more) {
  file.insert(file.end(), more.begin(), more.end());
  return file;
}

std::function<Ended(File&)> put(unsigned index, const Bytes& image, PutMode mode) {
  return [=](File& vek) {
    File raw = test::memory_file(image);
    const LayoutRead read = read_layout(vek);
    EXPECT_EQ(read.status, LayoutStatus::ok);
    const PutResult r = hooked(
        [&] { return put_entry(vek, read.layout, static_cast<std::uint16_t>(index), raw, mode); });
    return Ended{r.status, r.left, r.error};
  };
}

std::vector<CommitCase> cases() {
  const Bytes before = test::three_entries(WIDTH, HEIGHT).bytes();
  const auto end = static_cast<std::uint32_t>(before.size());
  const Bytes small = sparse(), big = dense(0x5A);
  std::vector<CommitCase> all;
  all.push_back({"a put in place through a shared place",
                 before,
                 test::reference_patch(before, 2, small, WIDTH, HEIGHT).file,
                 {0, 2},
                 small,
                 99,
                 {},
                 put(2, small, PutMode::in_place),
                 true});
  all.push_back({"a put in place, the entry stored last growing",
                 before,
                 test::reference_patch(before, 1, big, WIDTH, HEIGHT).file,
                 {1},
                 big,
                 99,
                 {},
                 put(1, big, PutMode::in_place),
                 true});
  all.push_back({"a put grown through a shared place",
                 before,
                 appended(test::with_slot(test::with_slot(before, 0, end), 2, end),
                          test::reference_entry(big, WIDTH, HEIGHT)),
                 {0, 2},
                 big,
                 99,
                 {},
                 put(0, big, PutMode::grow)});
  all.push_back(
      {"a put grown unshared",
       before,
       appended(test::with_slot(before, 2, end), test::reference_entry(small, WIDTH, HEIGHT)),
       {2},
       small,
       99,
       {},
       put(2, small, PutMode::grow_unshared)});
  // A batch of two: the shared place in place, the entry stored last grown; copied on one
  // thread from one file, and on two threads from a file each.
  const Bytes a = test::reference_entry(small, WIDTH, HEIGHT);
  const Bytes b = test::reference_entry(big, WIDTH, HEIGHT);
  Bytes after = test::reference_patch(before, 0, small, WIDTH, HEIGHT).file;
  after = appended(test::with_slot(after, 1, end), b);
  all.push_back({"a batch in place and grown",
                 before,
                 after,
                 {0, 1, 2},
                 small,
                 1,
                 big,
                 [=](File& vek) {
                   const File source = test::memory_file(appended(a, b));
                   std::vector<BatchChange> changes = {{.length = a.size(),
                                                        .offset = test::slot_of(before, 0),
                                                        .slots_at = 0,
                                                        .slot_count = 2,
                                                        .in_place = true},
                                                       {.length = b.size(),
                                                        .source_at = a.size(),
                                                        .offset = test::slot_of(before, 1),
                                                        .slots_at = 2,
                                                        .slot_count = 1}};
                   const BatchResult r = hooked([&] {
                     return put_batch(vek, before.size(), source, changes, {0, 2, 1});
                   });
                   return Ended{r.status, r.left, r.error};
                 },
                 true});
  all.push_back({"a batch in place and grown, copied on two threads",
                 before,
                 after,
                 {0, 1, 2},
                 small,
                 1,
                 big,
                 [=](File& vek) {
                   const File sources[] = {test::memory_file(b), test::memory_file(a)};
                   std::vector<BatchChange> changes = {{.length = a.size(),
                                                        .offset = test::slot_of(before, 0),
                                                        .slots_at = 0,
                                                        .slot_count = 2,
                                                        .source = 1,
                                                        .in_place = true},
                                                       {.length = b.size(),
                                                        .offset = test::slot_of(before, 1),
                                                        .slots_at = 2,
                                                        .slot_count = 1}};
                   const BatchResult r = hooked([&] {
                     return put_batch(vek, before.size(), sources, changes, {0, 2, 1}, 2);
                   });
                   return Ended{r.status, r.left, r.error};
                 },
                 true});
  return all;
}

// The promise after a commit that ended as `ended`, with the file as `now`.
void expect_promise(const CommitCase& c, const Ended& ended, const Bytes& now,
                    const std::string& context) {
  if (ended.status == PutStatus::done) {
    EXPECT_EQ(test::hex(now), test::hex(c.after)) << context;
    return;
  }
  EXPECT_EQ(ended.error, EIO) << context;
  const auto changed = [&](unsigned i) {
    return std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
  };
  // Every entry gives its old image or its new one, and only the new one where the result says
  // the new images are named.
  const bool all_new = ended.left == Leftover::moved || ended.left == Leftover::copies ||
                       ended.left == Leftover::untrimmed;
  for (unsigned i = 0; i < 3; ++i) {
    const test::Extraction was = test::reference_extract(c.before, i);
    const test::Extraction is = test::reference_extract(now, i);
    ASSERT_EQ(is.outcome, test::Outcome::ok) << context << ": entry " << i;
    const Bytes& image = i == c.other ? c.other_image : c.image;
    if (!changed(i)) {
      EXPECT_EQ(is.raw, was.raw) << context << ": entry " << i;
    } else if (all_new) {
      EXPECT_EQ(is.raw, image) << context << ": entry " << i;
    } else {
      EXPECT_TRUE(is.raw == was.raw || is.raw == image) << context << ": entry " << i;
    }
  }
  switch (ended.left) {
    case Leftover::nothing:
      EXPECT_EQ(test::hex(now), test::hex(c.before)) << context;
      break;
    case Leftover::tail:
      ASSERT_GT(now.size(), c.before.size()) << context;
      EXPECT_EQ(Bytes(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(c.before.size())),
                c.before)
          << context;
      break;
    default:
      break;
  }
}

TEST(Commit, EachStepFailingInTurnLeavesTheFileAsItWasWholeNewOrAsTheResultSays) {
  for (const CommitCase& c : cases()) {
    const auto [done, whole] = failing(c, 0, false);
    ASSERT_EQ(done.status, PutStatus::done) << c.what;
    ASSERT_EQ(test::hex(whole), test::hex(c.after)) << c.what;
    const std::size_t steps = steps_seen;
    ASSERT_GT(steps, 5u) << c.what;
    for (const bool on : {false, true}) {
      std::set<Leftover> left;
      std::size_t failed = 0;
      for (std::size_t n = 1; n <= steps; ++n) {
        const auto [ended, now] = failing(c, n, on);
        const std::string context = c.what + ", step " + std::to_string(n) + " of " +
                                    std::to_string(steps) + (on ? " and on" : "") + " failing";
        expect_promise(c, ended, now, context);
        if (ended.status != PutStatus::done) {
          ++failed;
          left.insert(ended.left);
        }
      }
      // Only the flush after the last cut may fail with the commit complete.
      EXPECT_GE(failed, steps - 1) << c.what;
      // The failures reach every phase: before the slots name the copies, after, and (in place)
      // after the place is written; failing on, the clean-up fails too.
      EXPECT_TRUE(left.contains(Leftover::nothing)) << c.what;
      if (!on && c.in_place) {
        EXPECT_TRUE(left.contains(Leftover::moved)) << c.what;
        EXPECT_TRUE(left.contains(Leftover::copies)) << c.what;
        EXPECT_TRUE(left.contains(Leftover::untrimmed)) << c.what;
      }
      if (on) {
        EXPECT_TRUE(left.contains(Leftover::tail)) << c.what;
        EXPECT_TRUE(left.contains(Leftover::maybe_moved)) << c.what;
      }
    }
  }
}

// A watch that sees the file as it is when told, the changes, and each encoding as the writer
// gives it elsewhere; it holds the commit back when `refuse`.
class SeenFirst : public CommitWatch {
 public:
  explicit SeenFirst(bool refuse) : refuse_(refuse) {}

  bool before_first_write(File& vek, const std::vector<BatchChange>& changes,
                          const std::vector<std::uint16_t>& slots, ChangeWriter& writer) override {
    ++calls;
    file = test::contents(vek);
    told_slots = slots;
    for (const BatchChange& change : changes) {
      File elsewhere = test::memory_file();
      EXPECT_EQ(writer.write(change, elsewhere, 0), PutStatus::done);
      encodings.push_back(test::contents(elsewhere));
    }
    return !refuse_;
  }

  int calls = 0;
  Bytes file;
  std::vector<std::uint16_t> told_slots;
  std::vector<Bytes> encodings;

 private:
  bool refuse_;
};

TEST(Commit, AWatchIsToldBeforeTheFirstWriteAndMayHoldTheCommitBack) {
  const Bytes before = test::three_entries(WIDTH, HEIGHT).bytes();
  const Bytes small = sparse(), big = dense(0x5A);
  for (const bool refuse : {false, true}) {
    for (const bool batch : {false, true}) {
      const std::string what =
          std::string(batch ? "a batch" : "a put") + (refuse ? ", held back" : ", let through");
      SeenFirst watch(refuse);
      File vek = test::memory_file(before);
      PutStatus status = PutStatus::done;
      std::vector<Bytes> written;
      if (batch) {
        const Bytes a = test::reference_entry(small, WIDTH, HEIGHT);
        const Bytes b = test::reference_entry(big, WIDTH, HEIGHT);
        const File source = test::memory_file(appended(a, b));
        std::vector<BatchChange> changes = {{.length = a.size(),
                                             .offset = test::slot_of(before, 0),
                                             .slot_count = 2,
                                             .in_place = true},
                                            {.length = b.size(),
                                             .source_at = a.size(),
                                             .offset = test::slot_of(before, 1),
                                             .slots_at = 2,
                                             .slot_count = 1}};
        status = put_batch(vek, before.size(), source, changes, {0, 2, 1}, &watch).status;
        written = {a, b};
        EXPECT_EQ(watch.told_slots, (std::vector<std::uint16_t>{0, 2, 1})) << what;
      } else {
        File raw = test::memory_file(big);
        const LayoutRead read = read_layout(vek);
        ASSERT_EQ(read.status, LayoutStatus::ok);
        status = put_entry(vek, read.layout, 1, raw, PutMode::in_place, &watch).status;
        written = {test::reference_entry(big, WIDTH, HEIGHT)};
        EXPECT_EQ(watch.told_slots, (std::vector<std::uint16_t>{1})) << what;
      }
      EXPECT_EQ(watch.calls, 1) << what;
      EXPECT_EQ(test::hex(watch.file), test::hex(before)) << what;
      EXPECT_EQ(watch.encodings, written) << what;
      if (refuse) {
        EXPECT_EQ(status, PutStatus::held_back) << what;
        EXPECT_EQ(test::hex(test::contents(vek)), test::hex(before)) << what;
      } else {
        EXPECT_EQ(status, PutStatus::done) << what;
        EXPECT_NE(test::hex(test::contents(vek)), test::hex(before)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace vek
