// Where vek serve's token goes: to the page alone. `--open` hands the browser a one-time code,
// never the token, since every user of the machine can read a command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "put_pack_runs.h"
#include "serve_process.h"
#include "support/waiting.h"

namespace vek::test {
namespace {

// A browser for --open, found on the PATH as xdg-open is: it writes down its command line and
// that of every process on the machine at that moment, then ends.
const char STAND_IN_BROWSER[] =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "for p in /proc/[0-9]*; do tr '\\0' ' ' <\"$p/cmdline\" 2>/dev/null; echo; done "
    ">\"$dir/cmdlines.part\"\n"
    "printf '%s\\n' \"$@\" >\"$dir/args.part\"\n"
    "mv \"$dir/cmdlines.part\" \"$dir/cmdlines\"\n"
    "mv \"$dir/args.part\" \"$dir/args\"\n";

std::string as_text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Building the body through the JSON library quotes and escapes the code. The result is empty when
// no response came back, so callers assert it before reading the status.
httplib::Result trade(httplib::Client& client, const std::string& code) {
  return client.Post("/api/session", nlohmann::json{{"code", code}}.dump(), "application/json");
}

class ServeToken : public testing::Test {
 protected:
  // The default member initializers have run by the time this body starts, so `vek` and `bin`
  // already hold their paths.
  ServeToken() {
    write_file(vek, canonical_file(4, 4, sample_images(4, 4, 2, 3)).bytes());
    std::filesystem::create_directory(bin);
    // The `- 1` drops the literal's terminating NUL, which would otherwise end up in the script.
    // The execute bits set next are needed for the file to be run as a program found on the PATH.
    write_file(bin + "/xdg-open",
               Bytes(STAND_IN_BROWSER, STAND_IN_BROWSER + sizeof STAND_IN_BROWSER - 1));
    ::chmod((bin + "/xdg-open").c_str(), 0755);
  }

  std::unique_ptr<ServeProcess> open_with_stand_in() {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    return std::make_unique<ServeProcess>(std::vector<std::string>{vek, "--open"}, dir,
                                          std::vector<std::string>{"PATH=" + bin + ":" + path});
  }

  // Declared first because members are initialized in declaration order and both paths below are
  // made from it.
  TempDir dir;
  const std::string vek = dir.path("served.vek");
  const std::string bin = dir.path("bin");
};

TEST_F(ServeToken, OpenGivesTheBrowserACodeGoodOnceAndNoCommandLineEverHoldsTheToken) {
  auto server = open_with_stand_in();
  ASSERT_EQ(server->token().size(), 32u) << server->line();
  // The script renames `args` into place last, after `cmdlines`, so once `args` exists both files
  // are there and fully written.
  ASSERT_TRUE(eventually([&] { return exists(bin + "/args"); })) << "the browser never ran";
  const std::string args = as_text(read_file(bin + "/args"));
  const std::string page = "http://127.0.0.1:" + std::to_string(server->port()) + "/?code=";
  ASSERT_TRUE(args.starts_with(page)) << args;
  // The script prints one argument a line, so the code is what lies between the page's prefix and
  // the first newline.
  const std::string code = args.substr(page.size(), args.find('\n') - page.size());
  EXPECT_EQ(code.size(), 32u) << args;
  EXPECT_NE(code, server->token());
  // Every command line on the machine while the browser starts: the browser's, the server's.
  const std::string cmdlines = as_text(read_file(bin + "/cmdlines"));
  // Finding the code proves that the listing caught the browser's command line; without that, the
  // token's absence below would show nothing.
  EXPECT_NE(cmdlines.find(code), std::string::npos) << "the browser's own is among them";
  EXPECT_EQ(cmdlines.find(server->token()), std::string::npos);

  auto stranger = server->stranger();
  // Loading the page must not spend the code: the trade further down still has to succeed with it.
  const auto page_answer = stranger->Get("/?code=" + code);
  ASSERT_TRUE(page_answer);
  EXPECT_EQ(page_answer->status, 200);
  // The order of the rows matters, as all run against one server. The wrong code goes first to
  // show that a failed guess leaves the real one usable; the second row spends it, and the third
  // expects the refusal.
  const struct {
    const char* what;
    std::string code;
    int status;
  } exchanges[] = {
      {"a code never given", std::string(32, '0'), 403},
      {"the code", code, 200},
      {"the code again", code, 403},
  };
  for (const auto& e : exchanges) {
    const auto res = trade(*stranger, e.code);
    ASSERT_TRUE(res) << e.what;
    EXPECT_EQ(res->status, e.status) << e.what;
    // With `false` as the last argument, a body that is no JSON gives a discarded value instead of
    // a parse exception.
    const nlohmann::json body = nlohmann::json::parse(res->body, nullptr, false);
    if (e.status == 200) {
      EXPECT_EQ(body["token"], server->token()) << e.what;
    } else {
      EXPECT_EQ(body["error"],
                "this address's code is used or older than 30 s: open the address vek serve "
                "printed instead")
          << e.what;
    }
  }
  EXPECT_EQ(server->stop(SIGTERM).status, 0);
}

TEST_F(ServeToken, ACodeTradeIsRefusedFromAForeignPageAndOfAMalformedBody) {
  auto server = open_with_stand_in();
  ASSERT_TRUE(eventually([&] { return exists(bin + "/args"); }));
  const std::string args = as_text(read_file(bin + "/args"));
  // 6 is the length of `?code=`, and 32 the code length that the test above checks.
  const std::string code = args.substr(args.find("?code=") + 6, 32);
  auto stranger = server->stranger();
  // The first and last rows carry the real code, so their refusal comes from the body's form or
  // the Origin header. That origin has the server's host but port 1, and a different port makes a
  // different origin.
  const struct {
    const char* what;
    httplib::Headers headers;
    std::string body;
    int status;
  } cases[] = {
      {"a body that is no JSON", {}, "code=" + code, 403},
      {"a code that is no string", {}, R"({"code": 5})", 403},
      {"from a page elsewhere",
       {{"Origin", "http://127.0.0.1:1"}},
       R"({"code":")" + code + "\"}",
       403},
  };
  for (const auto& c : cases) {
    const auto res = stranger->Post("/api/session", c.headers, c.body, "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // A refusal must not leak the token anywhere in its body, whatever the wording.
    EXPECT_EQ(res->body.find(server->token()), std::string::npos) << c.what;
  }
  // None of them used the code up.
  const auto res = trade(*stranger, code);
  ASSERT_TRUE(res);
  // Success here also shows that the code was cut out of the arguments correctly, so the refusals
  // above were not due to a misread code.
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(server->stop(SIGTERM).status, 0);
}

}  // namespace
}  // namespace vek::test
