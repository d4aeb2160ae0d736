// Gathered writes: any sequence of pieces, fields and zeros reaches the file in order, however
// the pieces fill the writer's stores and whenever it is flushed.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "support/files.h"
#include "vek/io/gather.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vek::File file = vek::test::memory_file();
  vek::test::Bytes expected;
  {
    vek::GatheredWriter out(file);
    // Each operation takes two bytes: what to append, and how much.
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
      const unsigned op = data[at] % 4, amount = data[at + 1];
      switch (op) {
        case 0: {  // fields, copied; their bytes change at once, as a caller's would
          std::uint8_t fields[4] = {data[at], data[at + 1], std::uint8_t(at),
                                    std::uint8_t(at >> 8)};
          const std::size_t n = 1 + amount % 4;
          out.append_small(fields, n);
          expected.insert(expected.end(), fields, fields + n);
          fields[0] = fields[1] = fields[2] = fields[3] = 0xAA;
          break;
        }
        case 1: {  // bytes of the input itself, which stay valid
          const std::size_t n = std::min<std::size_t>(amount, size - at);
          out.append(data + at, n);
          expected.insert(expected.end(), data + at, data + at + n);
          break;
        }
        case 2: {  // zeros, sometimes more than the zero block holds
          const std::size_t n = amount < 250 ? amount : 70000 + amount;
          out.append_zeros(n);
          expected.insert(expected.end(), n, 0);
          break;
        }
        default:
          if (amount < 8) check(out.flush(), "flush");
      }
    }
    check(out.flush(), "final flush");
  }
  check(vek::test::contents(file) == expected, "the file holds every piece in order");
  return 0;
}
