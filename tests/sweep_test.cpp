// Sweeps over damaged files: every truncation of a valid file and every single-byte change in
// its header and table, each run of both tools checked against the plain model of the format.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// With these values the header and table take 12 + 4 * 3 = 24 bytes, and a row's record takes at
// most 4 + 9 = 13.
constexpr unsigned WIDTH = 9, HEIGHT = 5, ENTRIES = 3;

// Three entries stored out of order, the last one stored doubling as a slot shared by two.
Bytes valid_file() {
  VekFile f = canonical_file(WIDTH, HEIGHT, sample_images(WIDTH, HEIGHT, ENTRIES, 1));
  // Entry 2 now lies first in the body, at offset 24, and entry 0 last. Table order and storage
  // order differ, so a room worked out from the next slot instead of the next greater offset would
  // show up as a mismatch.
  std::swap(f.slots[0], f.slots[2]);
  return f.bytes();
}

std::string failure(Outcome outcome, const std::string& vek, unsigned index, const Bytes& file) {
  Bytes header = file;
  // A file cut inside the header has its absent bytes read as zero, as in the model, so the entry
  // count can still be printed.
  header.resize(12, 0);
  switch (outcome) {
    case Outcome::no_memory:
      return "Couldn't alloc memory for address table\n  Exiting!!!\n";
    case Outcome::bad_format:
      return "Incorrect file format\n  Exiting!!!\n";
    case Outcome::bad_source:
      return "Incorrect source file format\n  Exiting!!!\n";
    case Outcome::no_entry:
      return "No entry " + std::to_string(index) + " in " + vek + " (entry count " +
             std::to_string(header[8] | header[9] << 8) + ")\n  Exiting!!!\n";
    case Outcome::ok:
    case Outcome::no_room:
      break;
  }
  return "";
}

// Each check writes its input files afresh, runs the tool, and compares output, status and
// resulting file with the model. A failed ASSERT leaves only the check it is in and the sweep goes
// on, so the messages carry `what` to tell the cases apart.
class Sweep : public testing::Test {
 protected:
  // grab_vek on `file`: the message, status and RAW bytes the model calls for.
  void check_grab(const Bytes& file, unsigned index, const std::string& what) {
    write_file(vek, file);
    const RunResult r = run({grab_vek_path(), vek, std::to_string(index), raw});
    const Extraction expected = reference_extract(file, index);
    Bytes header = file;
    header.resize(12, 0);
    const std::string message =
        expected.outcome == Outcome::ok
            ? "Data dumped to file " + raw +
                  "\nWidth: " + std::to_string(header[4] | header[5] << 8) +
                  ", Height: " + std::to_string(header[6] | header[7] << 8) + "\n"
            : failure(expected.outcome, vek, index, file);
    ASSERT_EQ(r.out, message) << what << ", entry " << index;
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, expected.outcome == Outcome::ok ? 0 : 1) << what;
    // The RAW file of an earlier check is not removed, so where the model expects no bytes, old
    // contents left in place would fail here.
    ASSERT_EQ(read_file(raw), expected.raw) << what << ", entry " << index;
  }

  // poke_vek with `image` into `file`: the message, status and VEK bytes the model calls for.
  void check_poke(const Bytes& file, unsigned index, const Bytes& image, const std::string& what) {
    write_file(vek, file);
    write_file(raw, image);
    // The stated size stays at WIDTH and HEIGHT, so a damaged size field in the file must lead to
    // the source format message.
    const RunResult r = run({poke_vek_path(), vek, std::to_string(index), raw,
                             std::to_string(WIDTH), std::to_string(HEIGHT)});
    const Patch expected = reference_patch(file, index, image, WIDTH, HEIGHT);
    const std::string message = expected.outcome == Outcome::no_room
                                    ? "Not enough room for entry " + std::to_string(index) +
                                          ": needs " + std::to_string(expected.needs) +
                                          " bytes, has " + std::to_string(expected.room) +
                                          "\n  Exiting!!!\n"
                                    : failure(expected.outcome, vek, index, file);
    ASSERT_EQ(r.out, message) << what << ", entry " << index;
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, expected.outcome == Outcome::ok ? 0 : 1) << what;
    // The whole file is compared, so a refused patch that changed even one byte is caught.
    ASSERT_EQ(read_file(vek), expected.file) << what << ", entry " << index;
  }

  // Declared before the two paths, which are made from it when the members are initialised in
  // order.
  TempDir dir;
  const std::string vek = dir.path("damaged.vek");
  const std::string raw = dir.path("image.raw");
};

TEST_F(Sweep, EveryTruncationForEveryEntry) {
  const Bytes file = valid_file();
  const Bytes sparse = sample_image(WIDTH, HEIGHT, 40);
  // No byte is zero, so each row is stored in full: 5 records of 13 bytes make 65, the longest
  // encoding an image of this size can have. It tests the limits of an entry's room, where the
  // sparse image has blanks to leave out.
  const Bytes dense(WIDTH * HEIGHT, 0x33);
  // The last size is the full length, so the undamaged file is checked as well.
  for (std::size_t size = 0; size <= file.size(); ++size) {
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
    for (unsigned index = 0; index < ENTRIES; ++index) {
      const std::string what = "cut to " + std::to_string(size);
      check_grab(cut, index, what);
      check_poke(cut, index, sparse, what);
      check_poke(cut, index, dense, what);
    }
  }
}

TEST_F(Sweep, EverySingleByteChangeInTheHeaderAndTable) {
  const Bytes file = valid_file();
  const Bytes image = sample_image(WIDTH, HEIGHT, 41);
  // The model reads neither bytes 0-3 nor bytes 10-11, so changes there must leave the outcome as
  // it was.
  for (std::size_t at = 0; at < 12 + 4 * ENTRIES; ++at) {
    // Clears the byte, fills it, and flips its lowest and highest bit: the width's low byte, 9,
    // becomes 0, 255, 8 and 137. Where a byte already holds the new value, the file is simply run
    // unchanged.
    for (int change : {0x00, 0xFF, file[at] ^ 0x01, file[at] ^ 0x80}) {
      Bytes changed = file;
      changed[at] = static_cast<std::uint8_t>(change);
      const std::string what = "byte " + std::to_string(at) + " = " + std::to_string(change);
      for (unsigned index = 0; index < ENTRIES; ++index) {
        check_grab(changed, index, what);
        check_poke(changed, index, image, what);
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
