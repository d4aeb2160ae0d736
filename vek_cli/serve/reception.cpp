#include "vek_cli/serve/reception.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>

#include "vek_cli/serve/request_head.h"

namespace vek_cli::serve {

namespace {

using Clock = Connection::Clock;

// The peer's numeric address: the client whose connections are counted together.
std::string peer_of(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  std::array<char, NI_MAXHOST> host{};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                    nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host.data();
}

const char* reason_of(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    default:
      return "Request Header Fields Too Large";
  }
}

// A refusal's whole answer, without a body; it says whether the connection goes on.
std::string refusal_text(int status, bool goes_on) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  for (const auto& [name, value] : Gate::security_headers()) text += name + ": " + value + "\r\n";
  text += "Content-Length: 0\r\n";
  text += goes_on ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return text;
}

}  // namespace

Connection::Connection(int socket_, std::string client_, const ReceptionLimits& limits, int stop)
    : socket(socket_),
      client(std::move(client_)),
      stream(socket_, limits.read_wait, limits.write_wait, stop),
      waiting_since(Clock::now()),
      head_by(waiting_since + limits.head_time) {}

Connection::~Connection() {
  // What the client sent and we did not read would make the close a reset, which can throw
  // away our answer before the client reads it: what has come is read first.
  std::array<char, 4096> rest{};
  for (int reads = 0; reads < 64 && ::recv(socket, rest.data(), rest.size(), MSG_DONTWAIT) > 0;
       ++reads) {
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

Reception::Reception(const Gate& gate, ReceptionLimits limits, const StopBell& stop, Answer answer)
    : gate_(gate),
      limits_(limits),
      stop_(stop),
      answer_(std::move(answer)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  threads_.emplace_back([this] { watch(); });
  for (std::size_t i = 0; i < limits_.workers; ++i) threads_.emplace_back([this] { work(); });
}

Reception::~Reception() {
  finish();
  if (wake_ >= 0) ::close(wake_);
}

void Reception::arrive(int socket) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!finishing_) {
      arrived_.push_back(socket);
      socket = -1;
    }
  }
  if (socket >= 0) {
    ::close(socket);
    return;
  }
  wake();
}

void Reception::finish() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (finishing_ && threads_.empty()) return;
    finishing_ = true;
  }
  wake();
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // What was left handed over is closed with the reception.
  for (int socket : arrived_) ::close(socket);
  arrived_.clear();
  returned_.clear();
  work_.clear();
  waiting_.clear();
}

void Reception::wake() const {
  if (wake_ < 0) return;
  const std::uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Reception::watch() {
  std::vector<pollfd> watched;
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (finishing_) return;
    }
    if (stop_.rung()) {
      // A request still arriving when the server stops is given up unanswered.
      const std::lock_guard<std::mutex> hold(mutex_);
      finishing_ = true;
      work_ready_.notify_all();
      return;
    }
    const Clock::time_point now = Clock::now();
    std::vector<Owned> current;
    current.swap(waiting_);
    for (Owned& connection : current) {
      if (connection->head_by > now) {
        waiting_.push_back(std::move(connection));
      } else {
        close(std::move(connection));
      }
    }
    watched.assign({{wake_, POLLIN, 0}, {stop_.descriptor(), POLLIN, 0}});
    Clock::time_point soonest = now + limits_.idle_time;
    for (const Owned& connection : waiting_) {
      watched.push_back({connection->socket, POLLIN, 0});
      soonest = std::min(soonest, connection->head_by);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now);
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && watched[0].revents != 0) {
      std::uint64_t count = 0;
      while (::read(wake_, &count, sizeof count) > 0) {
      }
    }
    // The bytes that came are read before new connections are taken in, so that a flood of
    // connections cannot push out one whose request is already here.
    current.clear();
    current.swap(waiting_);
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (ready <= 0 || watched[i + 2].revents == 0) {
        waiting_.push_back(std::move(current[i]));
        continue;
      }
      const Next next = read_more(*current[i]) ? look_at(*current[i]) : Next::close;
      route(std::move(current[i]), next);
    }
    take_handed_over();
  }
}

void Reception::route(Owned connection, Next next) {
  switch (next) {
    case Next::wait:
      waiting_.push_back(std::move(connection));
      return;
    case Next::close:
      close(std::move(connection));
      return;
    case Next::hand_to_worker:
      break;
  }
  const std::lock_guard<std::mutex> hold(mutex_);
  work_.push_back(std::move(connection));
  work_ready_.notify_one();
}

void Reception::take_handed_over() {
  std::vector<int> arrived;
  std::vector<std::pair<Owned, bool>> returned;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    arrived.swap(arrived_);
    returned.swap(returned_);
  }
  for (auto& [connection, goes_on] : returned) {
    if (!goes_on) {
      close(std::move(connection));
      continue;
    }
    connection->idle = true;
    connection->waiting_since = Clock::now();
    connection->head_by = connection->waiting_since + limits_.idle_time;
    // The next request may have come with the last one.
    const Next next = look_at(*connection);
    route(std::move(connection), next);
  }
  for (int socket : arrived) admit_new(socket);
}

void Reception::admit_new(int socket) {
  std::string client = peer_of(socket);
  for (;;) {
    const bool client_full = per_client_[client] >= limits_.per_client;
    if (!client_full && open_ < limits_.overall) break;
    const auto gives_way = giving_way(client_full ? client : std::string());
    if (gives_way == waiting_.end()) {
      ::close(socket);  // none of the others may give way: the newcomer waits outside
      return;
    }
    Owned chosen = std::move(*gives_way);
    waiting_.erase(gives_way);
    // Its request may have come since it was last looked at: then it goes on, and another
    // gives way.
    const Next next = read_more(*chosen) ? look_at(*chosen) : Next::close;
    route(std::move(chosen), next == Next::wait ? Next::close : next);
  }
  ++per_client_[client];
  ++open_;
  auto connection =
      std::make_unique<Connection>(socket, std::move(client), limits_, stop_.descriptor());
  // A browser's request often comes with its connection: read at once, it is never among
  // those that give way.
  const Next next = read_more(*connection) ? look_at(*connection) : Next::close;
  route(std::move(connection), next);
}

std::vector<Reception::Owned>::iterator Reception::giving_way(const std::string& client) {
  // When all clients together hold too many, the one that holds the most gives way.
  std::string from = client;
  if (from.empty()) {
    std::map<std::string, std::size_t> held;
    std::size_t most = 0;
    for (const Owned& one : waiting_) {
      if (one->proven) continue;
      const std::size_t count = ++held[one->client];
      if (count > most) {
        most = count;
        from = one->client;
      }
    }
  }
  // Those that have sent nothing go first, the longest waiting of them first.
  const auto before = [](const Connection& one, const Connection& other) {
    const bool one_silent = one.stream.buffered().empty();
    const bool other_silent = other.stream.buffered().empty();
    if (one_silent != other_silent) return one_silent;
    return one.waiting_since < other.waiting_since;
  };
  auto chosen = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if ((*it)->proven || (*it)->client != from) continue;
    if (chosen == waiting_.end() || before(**it, **chosen)) chosen = it;
  }
  return chosen;
}

void Reception::close(Owned connection) {
  if (!connection->proven) uncount(*connection);
  connection.reset();
}

void Reception::uncount(const Connection& connection) {
  auto count = per_client_.find(connection.client);
  if (count != per_client_.end() && --count->second == 0) per_client_.erase(count);
  --open_;
}

bool Reception::read_more(Connection& connection) {
  const ssize_t got = connection.stream.take_arrived();
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  return got > 0 || connection.stream.buffer_full();
}

Reception::Next Reception::look_at(Connection& connection) {
  RequestStream& stream = connection.stream;
  if (connection.to_discard > 0) {
    const std::size_t dropped = std::min(connection.to_discard, stream.buffered().size());
    stream.drop(dropped);
    connection.to_discard -= dropped;
    if (connection.to_discard > 0) return Next::wait;
  }
  if (stream.buffered().empty()) return Next::wait;
  if (connection.idle) {
    connection.idle = false;
    connection.head_by = Clock::now() + limits_.head_time;
  }
  RequestHead head;
  switch (read_head(stream.buffered(), head)) {
    case HeadState::incomplete:
      return stream.buffer_full() ? refuse(connection, 431, nullptr) : Next::wait;
    case HeadState::malformed:
      return refuse(connection, 400, nullptr);
    case HeadState::complete:
      break;
  }
  switch (gate_.first_look(head.method, head.target, head.headers)) {
    case Gate::Look::refused:
      return refuse(connection, 403, &head);
    case Gate::Look::with_token:
      if (!connection.proven) uncount(connection);
      connection.proven = true;
      break;
    case Gate::Look::open:
      break;
  }
  return Next::hand_to_worker;
}

Reception::Next Reception::refuse(Connection& connection, int status, const RequestHead* head) {
  // A body of known, bounded length is dropped as it comes, and the connection goes on: a
  // page whose token is stale gets its refusal, then asks again with the right one.
  std::size_t body = 0;
  bool goes_on = false;
  if (head != nullptr) {
    const std::optional<std::size_t> announced = announced_body(head->headers);
    const auto asked_close = head->headers.find("Connection");
    const bool closing = asked_close != head->headers.end() && asked_close->second == "close";
    goes_on = announced && *announced <= limits_.discard_most && !closing;
    body = announced.value_or(0);
  }
  const std::string text = refusal_text(status, goes_on);
  if (::send(connection.socket, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
          static_cast<ssize_t>(text.size()) ||
      !goes_on) {
    return Next::close;
  }
  connection.stream.drop(head->size);
  connection.to_discard = body;
  connection.idle = true;
  connection.waiting_since = Clock::now();
  connection.head_by = connection.waiting_since + limits_.head_time;
  return look_at(connection);
}

void Reception::work() {
  for (;;) {
    Owned connection;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_ready_.wait(hold, [this] { return finishing_ || !work_.empty(); });
      // At a stop the requests not begun are given up.
      if (finishing_) return;
      connection = std::move(work_.front());
      work_.pop_front();
    }
    const bool goes_on = answer_(*connection);
    ++connection->answered;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (finishing_) return;  // the connection closes here
      returned_.emplace_back(std::move(connection), goes_on);
    }
    wake();
  }
}

}  // namespace vek_cli::serve
