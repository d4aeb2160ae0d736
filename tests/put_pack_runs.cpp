/*
 * Builds the inputs and expected results for end-to-end tests of the vek program, starts that
 * program and checks the files it leaves. The command prefixes made here go in front of the
 * program's path in run_vek, so a run can be plain, traced, made to fail at a chosen call or
 * wrapped in fiu-run. Expected files are put together with the reference functions, and results
 * are decoded with the reference extractor, so the program under test is not its own judge. Runs
 * and checks meet only through files on disk, mostly inside a TempDir that the caller must keep
 * alive.
 */
#include "put_pack_runs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vek::test {

std::string vek_program() {
  return vek_path();
}

std::string fault_preload() {
  return FAULT_PRELOAD_PATH;
}

RunResult run_vek(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                  const RunOptions& options) {
  std::vector<std::string> argv = prefix;
  argv.push_back(vek_program());
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, options);
}

Bytes grabbed(const std::string& vek, unsigned entry, const TempDir& dir) {
  const std::string raw = dir.path("grabbed.raw");
  const RunResult r = run({grab_vek_path(), vek, std::to_string(entry), raw});
  // grab_vek prints its errors on standard output, so r.out is what explains a failure here.
  EXPECT_EQ(r.status, 0) << r.out;
  return read_file(raw);
}

std::vector<Call> traced_calls(const std::vector<std::string>& args, const std::string& trace) {
  // A trace left by an earlier run must not be read as this run's.
  std::filesystem::remove(trace);
  const RunResult r =
      run_vek({"/usr/bin/env", "LD_PRELOAD=" + fault_preload(), "VEK_FAULT_TRACE=" + trace}, args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Call> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::size_t n = 0;
    Call call;
    // The leading call number is read only to step over it, since the order of the lines gives the
    // position. A line that ends after the name leaves size and offset at 0.
    words >> n >> call.name >> call.size >> call.offset;
    calls.push_back(call);
  }
  return calls;
}

// The result is a prefix for run_vek: env sets the variables for the program it starts, so the
// test process itself runs without the preload.
std::vector<std::string> preloaded(std::size_t n, bool kill, int error) {
  return {"/usr/bin/env", "LD_PRELOAD=" + fault_preload(), "VEK_FAULT_AT=" + std::to_string(n),
          std::string("VEK_FAULT_KILL=") + (kill ? "1" : "0"),
          "VEK_FAULT_ERRNO=" + std::to_string(error)};
}

std::vector<std::string> under_fiu(const std::string& point, const TempDir& dir) {
  // Only the path goes into LSAN_OPTIONS, so the file must still exist when the run starts.
  const std::string suppressions = dir.path("fiu.supp");
  const std::string text = "leak:fiu_run_preload.so\n";
  write_file(suppressions, Bytes(text.begin(), text.end()));
  // With every open failing, a sanitizer's symbolizer could not start: reports stay raw.
  return {"/usr/bin/env",
          "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions,
          "ASAN_OPTIONS=symbolize=0",
          "/usr/bin/fiu-run",
          "-x",
          "-f",
          "",
          "-c",
          "enable name=" + point};
}

namespace {

Bytes appended(Bytes file, const Bytes& more) {
  file.insert(file.end(), more.begin(), more.end());
  return file;
}

}  // namespace

std::vector<PutCase> put_cases(unsigned width, unsigned height) {
  const Bytes before = three_entries(width, height).bytes();

  Bytes sparse(std::size_t{width} * height, 0);
  // Every third row gets one nonzero byte, on a diagonal that wraps: with width 8, row 3 has it in
  // column 3 and row 9 in column 1. The rows between stay blank, which keeps the encoding short.
  for (unsigned y = 0; y < height; y += 3) sparse[std::size_t{y} * width + y % width] = 9;
  const Bytes dense(std::size_t{width} * height, 0x5A);
  std::vector<PutCase> cases;
  // The put names entry 2 alone, but entry 0 has the same slot value, so both show the new image.
  cases.push_back({"in place, through a shared place",
                   before,
                   2,
                   sparse,
                   false,
                   {0, 2},
                   reference_patch(before, 2, sparse, width, height).file});
  cases.push_back({"in place, the entry stored last growing",
                   before,
                   1,
                   dense,
                   false,
                   {1},
                   reference_patch(before, 1, dense, width, height).file});
  // Grown, the image moves with every slot of its place; unshared, with its own slot alone.
  const auto end = static_cast<std::uint32_t>(before.size());
  // Both slots of the shared place must point at the old end of the file, where the new entry is
  // appended; the old place keeps its bytes.
  cases.push_back({"grown to the end, through a shared place",
                   before,
                   0,
                   dense,
                   true,
                   {0, 2},
                   appended(with_slot(with_slot(before, 0, end), 2, end),
                            reference_entry(dense, width, height))});
  // Only slot 2 moves, so entry 0 still leads to the old place and keeps its old image. The last
  // value sets unshare.
  cases.push_back({"grown to the end, unshared",
                   before,
                   2,
                   sparse,
                   true,
                   {2},
                   appended(with_slot(before, 2, end), reference_entry(sparse, width, height)),
                   true});
  return cases;
}

void expect_whole_images(const PutCase& c, const Bytes& now, const std::string& context) {
  // The entry count is stored low byte first: bytes 3 and 0 give 3.
  const unsigned count = c.before[8] | c.before[9] << 8;
  // The slot table follows a 12-byte header with 4 bytes an entry, so three entries need 24 bytes.
  // An ASSERT is used because the checks below read from now and would make no sense without a
  // table.
  ASSERT_GE(now.size(), 12 + 4 * std::size_t{count}) << context;
  const std::size_t offset = slot_of(c.before, c.index);
  std::size_t place_end = c.before.size();
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t other = slot_of(c.before, i);
    // The place ends at the nearest slot beyond it, or at the end of the file. The comparison is
    // strict so that an entry sharing the place does not make it empty: slots 24, 100, 24 give
    // entry 0 the range 24 to 99.
    if (other > offset) place_end = std::min(place_end, other);
  }
  // Bytes outside the entry's place, its slots and what lies past the old end stay.
  std::size_t changed = 0;
  for (std::size_t k = 0; k < c.before.size(); ++k) {
    const bool place = k >= offset && k < place_end;
    bool slot = false;
    // Slot i takes bytes 12 + 4i to 15 + 4i, so slot 2 is bytes 20 to 23.
    for (unsigned i : c.puts) slot = slot || (k >= 12 + 4 * i && k < 16 + 4 * i);
    if (!place && !slot && now[k] != c.before[k]) ++changed;
  }
  EXPECT_EQ(changed, 0u) << context << ": bytes changed outside the entry's place and slots";
  for (unsigned i = 0; i < count; ++i) {
    const Extraction was = reference_extract(c.before, i);
    const Extraction is = reference_extract(now, i);
    const bool put = std::find(c.puts.begin(), c.puts.end(), i) != c.puts.end();
    EXPECT_EQ(is.outcome, Outcome::ok) << context << ": entry " << i;
    // Each entry is judged alone: of two entries sharing a place, one may already show the new
    // image while the other still shows the old. A mix of both images within one entry fails.
    EXPECT_TRUE(is.raw == was.raw || (put && is.raw == c.image))
        << context << ": entry " << i << " is neither its old image nor the new one";
  }
}

PackCase pack_case(const TempDir& root, unsigned width, unsigned height) {
  PackCase c;
  c.dir = root.path("in");
  // OUT has a directory of its own, so anything a run leaves beside it is not lost among the
  // inputs.
  c.out = root.path("out/new.vek");
  std::filesystem::create_directories(c.dir);
  std::filesystem::create_directories(root.path("out"));
  // Images 0 and 2 come from the same seed and are identical, as entry 2 is to share the place of
  // entry 0.
  const std::vector<Bytes> images = {sample_image(width, height, 4), sample_image(width, height, 5),
                                     sample_image(width, height, 4),
                                     sample_image(width, height, 6)};
  std::string entries;
  VekFile f;
  f.width = width;
  f.height = height;
  // These six bytes are the ones the "pad" string in vek.json spells in hex; the two must be
  // changed together.
  f.magic = {1, 2, 3, 4};
  f.tail = {5, 6};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = std::to_string(i) + ".raw";
    write_file(c.dir + "/" + name, images[i]);
    const bool shares = i == 2;
    entries += std::string(i ? ", " : "") + "{\"image\": \"" + name + "\"" +
               (shares ? ", \"shares\": 0" : "") + "}";
    if (shares) {
      // A sharing entry repeats the slot and adds no body, so the file has four slots but three
      // encoded images.
      f.slots.push_back(f.slots[0]);
    } else {
      f.add_entry(reference_entry(images[i], width, height));
    }
  }
  // Written after the loop because the text needs the finished entries list. Entry 2 reads
  // {"image": "2.raw", "shares": 0}.
  write_file(c.dir + "/vek.json", [&] {
    const std::string text = "{\"width\": " + std::to_string(width) +
                             ", \"height\": " + std::to_string(height) +
                             ", \"pad\": \"010203040506\", " + "\"entries\": [" + entries + "]}";
    return Bytes(text.begin(), text.end());
  }());
  c.made = f.bytes();
  c.old_out = bytes({'o', 'l', 'd'});
  write_file(c.out, c.old_out);
  return c;
}

// Looks at the directory itself, not below it, and returns the names in no fixed order.
std::vector<std::string> names_besides(const std::string& dir, const std::string& keep) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.path().filename() != keep) found.push_back(item.path().filename().string());
  }
  return found;
}

void expect_images(const std::string& vek, const std::vector<Bytes>& want,
                   const std::string& context) {
  const Bytes now = read_file(vek);
  // The length of want sets how many entries are checked, starting from entry 0.
  for (unsigned i = 0; i < want.size(); ++i) {
    const Extraction is = reference_extract(now, i);
    EXPECT_EQ(is.outcome, Outcome::ok) << context << ": entry " << i;
    EXPECT_TRUE(is.raw == want[i]) << context << ": entry " << i;
  }
}

SampleFile import_project() {
  constexpr unsigned W = PROJECT_WIDTH, H = PROJECT_HEIGHT;
  SampleFile p;
  VekFile f;
  f.width = W;
  f.height = H;
  for (unsigned i = 0; i < 4; ++i) {
    p.images.push_back(sample_image(W, H, 40 + i));
    f.add_entry(reference_entry(p.images.back(), W, H));
    // The filler goes in after entries 0, 1 and 2, so each has 30 spare bytes before the next one;
    // entry 3 ends the file.
    if (i < 3) f.body.resize(f.body.size() + 30, 0xEE);  // spare room, kept as it is
  }
  f.slots.push_back(f.slots[1]);
  p.images.push_back(p.images[1]);
  p.file = f.bytes();
  return p;
}

Bytes sparse_picture(unsigned seed) {
  constexpr unsigned W = PROJECT_WIDTH, H = PROJECT_HEIGHT;
  Bytes image(W * H, 0);
  // The byte moves one column a row and wraps at 32: with seed 10, row 0 has it in column 10 and
  // row 22 in column 0. Seeds must lie in 1 to 255, since 256 is cut to 0 and leaves the picture
  // blank.
  for (unsigned y = 0; y < H; ++y) image[y * W + (y + seed) % W] = static_cast<std::uint8_t>(seed);
  return image;
}

Bytes dense_picture(unsigned seed) {
  // All 768 bytes are the seed, so here too a seed whose low byte is 0 would give a blank picture
  // instead of a full one.
  return Bytes(PROJECT_WIDTH * PROJECT_HEIGHT, static_cast<std::uint8_t>(seed));
}

}  // namespace vek::test
