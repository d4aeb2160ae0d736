// The connections waiting for a request, all watched by one thread that reads each one's line
// and headers and lets the gate look at them before a worker is given to it: a client without
// the token, or one that sends slowly or not at all, costs a descriptor and a few bytes, never
// a worker. A request the gate lets through is answered by one of the few workers, and its
// connection comes back here to wait for the next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vek_cli/serve/gate.h"
#include "vek_cli/serve/request_head.h"
#include "vek_cli/serve/request_stream.h"
#include "vek_cli/serve/stop_bell.h"

namespace vek_cli::serve {

/// The bounds of the connections waiting.
struct ReceptionLimits {
  /// Connections open from one address that have not shown the token (those that have are
  /// the page's own, and count against nothing).
  std::size_t per_client = 16;
  std::size_t overall = 64;  ///< connections open at all that have not shown the token
  /// The time a request's line and headers may take, from the connection or its first byte.
  std::chrono::milliseconds head_time{2000};
  /// The time a kept-alive connection may wait for the first byte of its next request.
  std::chrono::milliseconds idle_time{5000};
  /// The most bytes of a refused request's body read and dropped, so that its connection can
  /// go on; a larger one ends the connection.
  std::size_t discard_most = std::size_t{1} << 20;
  std::size_t workers = 8;
  std::chrono::microseconds read_wait{5'000'000};  ///< each wait of a worker for a byte
  std::chrono::microseconds write_wait{5'000'000};
};

/// One connection, with what was read of it.
struct Connection {
  using Clock = RequestStream::Clock;
  Connection(int socket, std::string client, const ReceptionLimits& limits, int stop);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int socket;
  std::string client;  ///< the peer's address
  RequestStream stream;
  Clock::time_point waiting_since;
  Clock::time_point head_by;   ///< when its head must be whole
  bool idle = false;           ///< kept alive, no byte of its next request yet
  std::size_t to_discard = 0;  ///< bytes of a refused body still to drop
  std::size_t answered = 0;    ///< requests answered on it
  /// A request of it carried the token: it no longer counts against the limits, nor gives
  /// way to a newcomer.
  bool proven = false;
};

/// The waiting connections and the workers that answer their requests.
class Reception {
 public:
  /// Answers the request whose head is in the connection's buffer; says whether the
  /// connection may wait for another.
  using Answer = std::function<bool(Connection&)>;

  /// Starts the thread that watches and LIMITS.workers workers running ANSWER; STOP ends them.
  Reception(const Gate& gate, ReceptionLimits limits, const StopBell& stop, Answer answer);
  /// Ends the threads, as finish() does.
  ~Reception();
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  /// Takes a connection just accepted (from the accepting thread; never waits).
  void arrive(int socket);
  /// Drops every waiting connection and ends the threads once the answers being written are
  /// out.
  void finish();

 private:
  using Owned = std::unique_ptr<Connection>;

  void watch();
  void work();
  // Takes in what the other threads handed over.
  void take_handed_over();
  void admit_new(int socket);
  // Reads what came on a connection and acts on it; false when it is to be closed.
  bool read_more(Connection& connection);
  // Looks at the bytes read: a whole head goes to the workers or is refused; false when the
  // connection is to be closed.
  enum class Next { wait, hand_to_worker, close };
  Next look_at(Connection& connection);
  Next refuse(Connection& connection, int status, const RequestHead* head);
  // The waiting connection that gives way to a new one, of those not proven: of CLIENT, or
  // (when empty) of the client that holds the most; one that has sent nothing before one that
  // has, the longest waiting first; none when no such connection waits.
  std::vector<Owned>::iterator giving_way(const std::string& client);
  void close(Owned connection);
  // Puts the connection where NEXT says.
  void route(Owned connection, Next next);
  // Counts the connection against the limits no more.
  void uncount(const Connection& connection);
  void wake() const;

  const Gate& gate_;
  const ReceptionLimits limits_;
  const StopBell& stop_;
  const Answer answer_;
  int wake_ = -1;  // an eventfd: something was handed over

  // The watching thread's own.
  std::vector<Owned> waiting_;
  std::map<std::string, std::size_t> per_client_;
  std::size_t open_ = 0;

  std::mutex mutex_;
  std::vector<int> arrived_;
  std::vector<std::pair<Owned, bool>> returned_;  // answered, and whether it may go on
  std::deque<Owned> work_;
  std::condition_variable work_ready_;
  bool finishing_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace vek_cli::serve
