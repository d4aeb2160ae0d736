// What vek serve reads from a client before a worker takes it, from arbitrary bytes: the
// request line and headers as the gate sees them, never a crash or a read past the bytes; a
// head read whole is consistent with the bytes, and the gate's verdict on it is one of its
// three.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vek_cli/serve/gate.h"
#include "vek_cli/serve/request_head.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const vek_cli::serve::Gate gate("00112233445566778899aabbccddeeff",
                                         vek_cli::serve::served_hosts("127.0.0.1", 8080), "f.vek");
  vek_cli::serve::RequestHead head;
  const vek_cli::serve::HeadState state = vek_cli::serve::read_head(bytes, head);
  if (state != vek_cli::serve::HeadState::complete) return 0;
  check(head.size <= size, "the head lies within the bytes");
  check(!head.method.empty() && !head.target.empty(), "a head has a method and a target");
  check(bytes.substr(0, head.method.size()) == head.method, "the method starts the bytes");
  // Read again, the head is the same: nothing after it counts.
  vek_cli::serve::RequestHead again;
  check(vek_cli::serve::read_head(bytes.substr(0, head.size), again) ==
                vek_cli::serve::HeadState::complete &&
            again.target == head.target && again.headers == head.headers,
        "the head alone reads as the same head");
  const auto look = gate.first_look(head.method, head.target, head.headers);
  check(look == vek_cli::serve::Gate::Look::refused || look == vek_cli::serve::Gate::Look::open ||
            look == vek_cli::serve::Gate::Look::with_token,
        "the gate gives one of its verdicts");
  vek_cli::serve::announced_body(head.headers);
  return 0;
}
