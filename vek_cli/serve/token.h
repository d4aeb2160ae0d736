// The secret that admits a browser to the server: whoever has it may read and change the file.
#pragma once

#include <optional>
#include <string>

namespace vek_cli::serve {

/// 128 bits from the system's random generator, as 32 lowercase hex digits; no value when
/// the system gives none (errno says why).
std::optional<std::string> make_token();

/// Compares a token given by a client with the real one in a time that does not depend on
/// where they differ, so that timing tells an attacker nothing about the real one.
bool same_token(const std::string& given, const std::string& token);

}  // namespace vek_cli::serve
