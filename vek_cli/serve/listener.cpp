#include "vek_cli/serve/listener.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/deadline_server.h"
#include "vek_cli/serve/gate.h"
#include "vek_cli/serve/routes.h"

extern char** environ;

namespace vek_cli::serve {

namespace {

// Requests answered at once; more wait for a free thread.
constexpr std::size_t WORKERS = 8;
// Seconds a client may leave the server waiting for its next bytes, or take to read ours.
constexpr time_t TIMEOUT_SECONDS = 5;
// The time a request may take to arrive whole, from its first byte: on loopback the largest
// picture arrives in milliseconds.
constexpr std::chrono::milliseconds REQUEST_LIMIT{10'000};
// Set to a number of milliseconds, the environment variable shortens that limit for the tests
// that must see a request cut off (hidden: not for users, and not in --help).
constexpr char REQUEST_LIMIT_VARIABLE[] = "VEK_TEST_REQUEST_LIMIT_MS";
// How often a stop asked for before the server runs looks again whether it runs.
constexpr std::chrono::milliseconds STOP_POLL{1};

// REQUEST_LIMIT, or the shorter one the tests set; a setting that is not a number of
// milliseconds below it is ignored, so that the limit is never lengthened.
std::chrono::milliseconds request_limit() {
  const char* set = std::getenv(REQUEST_LIMIT_VARIABLE);
  if (set == nullptr) return REQUEST_LIMIT;
  char* end = nullptr;
  const unsigned long long milliseconds = std::strtoull(set, &end, 10);
  if (end == set || *end != '\0' || milliseconds == 0 ||
      milliseconds >= static_cast<unsigned long long>(REQUEST_LIMIT.count())) {
    return REQUEST_LIMIT;
  }
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

// A PNG of an entry is at most 4 bytes a pixel (RGBA, no compression) plus its chunks.
std::size_t body_limit(const vek::VekHeader& header) {
  return std::size_t{header.width} * header.height * 4 + (std::size_t{1} << 20);
}

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// The bounds of the server, set before the socket is made: it takes the options it has then.
void bound(httplib::Server& server, const ServedFile& served) {
  server.set_read_timeout(TIMEOUT_SECONDS, 0);
  server.set_write_timeout(TIMEOUT_SECONDS, 0);
  server.set_keep_alive_timeout(TIMEOUT_SECONDS);
  // An answer goes out as headers then body, two writes: with Nagle's algorithm the second
  // waits for the client's delayed acknowledgement of the first, 40 ms for each small answer.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(body_limit(served.header));
  server.set_default_headers(Gate::security_headers());
}

// What the server answers, behind the gate.
void route(httplib::Server& server, const ServedFile& served, const Gate& gate, OneTimeCodes& codes,
           const std::string& token) {
  server.set_pre_routing_handler([&gate](const httplib::Request& req, httplib::Response& res) {
    return gate.admit(req, res);
  });
  add_read_routes(server, served);
  add_save_route(server, served);
  add_session_route(server, codes, token);
  add_page_routes(server);
  add_error_bodies(server, served, body_limit(served.header));
}

bool is_loopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.starts_with("127.");
}

// Binds the address and the port asked for, or a free port; gives the port, or -1.
int bind(httplib::Server& server, const ListenOptions& options) {
  if (options.port == 0) return server.bind_to_any_port(options.address);
  return server.bind_to_port(options.address, options.port) ? options.port : -1;
}

// Starts the desktop's browser on the page when there is one; the server does not wait for it.
// Every user can read a command line, so the browser's carries a one-time code, not the
// token; HAND_OPENED is the address the user may open instead.
void open_browser(const std::string& page, OneTimeCodes& codes, const std::string& hand_opened) {
  const std::optional<std::string> code = codes.issue(OneTimeCodes::Clock::now());
  if (!code) {
    fail("cannot draw a code from the system's random generator: " + system_error() + "; open " +
         hand_opened + " yourself");
    return;
  }
  const std::string url = page + "?code=" + *code;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0) {
    fail("xdg-open", "cannot start the browser; open " + hand_opened + " yourself");
  }
}

}  // namespace

int listen_and_serve(const ServedFile& served, const std::string& token,
                     const ListenOptions& options) {
  // The stop signals are taken by one thread, with sigwait, and none of the server's: a
  // signal then never interrupts a save, which the stop lets finish.
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (!is_loopback(options.address)) {
    fail("warning: " + options.address + " is not a loopback address: anyone who can reach it " +
         "and has the URL can read and change " + served.name);
  }
  StopBell& stop = *served.stop;
  DeadlineServer server(request_limit(), WORKERS, stop);
  bound(server, served);
  const int port = bind(server, options);
  if (port < 0) {
    return fail(served.name, "cannot listen on " + url_host(options.address) + ":" +
                                 std::to_string(options.port) + ": " + system_error());
  }
  const Gate gate(token, served_hosts(options.address, port), served.name);
  OneTimeCodes codes;
  route(server, served, gate, codes, token);
  server.receive(gate);
  const std::string page = "http://" + url_host(options.address) + ":" + std::to_string(port) + "/";
  // The token in the fragment: the browser keeps it to the page and sends it to no server,
  // and it is in no server's log.
  const std::string url = page + "#token=" + token;
  std::printf("vek: serving %s at %s\n", served.name.c_str(), url.c_str());
  if (after_output(EXIT_DONE) != EXIT_DONE) return EXIT_FAILED;
  if (options.open_browser) open_browser(page, codes, url);

  std::atomic<bool> signalled = false;
  std::atomic<bool> listen_ended = false;
  std::thread stopper([&server, &stop, &signals, &signalled, &listen_ended] {
    int signal = 0;
    sigwait(&signals, &signal);
    signalled = true;
    stop.ring();
    // A stop before the server runs does nothing, and the server would then wait in accept
    // for ever: a signal sent as soon as the line is out comes before that.
    while (!server.is_running() && !listen_ended) std::this_thread::sleep_for(STOP_POLL);
    server.stop();
  });
  const bool listened = server.listen_after_bind();
  listen_ended = true;
  server.finish();
  // When the server stopped by itself, the stopper is woken with a signal of its own.
  if (!signalled.exchange(true)) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return listened ? EXIT_DONE : fail(served.name, "the server stopped: " + system_error());
}

}  // namespace vek_cli::serve
