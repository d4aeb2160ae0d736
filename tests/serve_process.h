// A `vek serve` run in the background for the tests of the server, and clients that talk to it.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace vek::test {

/// `vek serve ARGS...` started, with the line it printed; stopped when the object goes.
class ServeProcess {
 public:
  /// Starts the server and waits (boundedly) for its first line on standard output; `dir`
  /// holds its standard error. `settings` change its environment (as RunOptions::environment);
  /// `address_space_limit` is its RLIMIT_AS, when set.
  ServeProcess(const std::vector<std::string>& args, const TempDir& dir,
               const std::vector<std::string>& settings = {},
               std::optional<unsigned long> address_space_limit = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  /// The first line the server printed, with its newline; empty when it printed none.
  const std::string& line() const { return line_; }
  /// The port and the token of the URL in that line.
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  /// The server's process.
  pid_t pid() const { return pid_; }

  /// A client of the server on 127.0.0.1 that carries the token as a Bearer header.
  std::unique_ptr<httplib::Client> client() const;
  /// A client that carries no token.
  std::unique_ptr<httplib::Client> stranger() const;

  /// Sends `signal` and waits for the end: the rest of standard output, standard error, and
  /// the exit status.
  RunResult stop(int signal);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string err_path_;
  std::string line_;
  int port_ = 0;
  std::string token_;
};

/// The bytes of a body, as the tests compare them.
Bytes body_bytes(const std::string& body);
/// A body from bytes.
std::string body_of(const Bytes& bytes);

}  // namespace vek::test
