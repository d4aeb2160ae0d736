// vek serve end to end: the program started on files the tests write, every route asked over
// loopback with cpp-httplib's client, the answers compared with what vek info, vek put and
// grab_vek say of the same file, and the file's bytes checked after every refusal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "image_test_support.h"
#include "put_pack_runs.h"
#include "serve_process.h"

namespace vek::test {
namespace {

constexpr unsigned W = 8, H = 6;

// Entries 0 to 2 canonical, 3 sharing 0's place, 4 broken (a run longer than a row).
SampleFile served_file() {
  SampleFile s;
  s.images = sample_images(W, H, 3, 40);
  VekFile f = canonical_file(W, H, s.images);
  f.slots.push_back(f.slots[0]);
  s.images.push_back(s.images[0]);
  f.add_entry(bytes({5, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  s.file = f.bytes();
  return s;
}

// The image with some of its colours changed, none to or from blank: the encoding keeps its
// length and fits where the image was.
Bytes recoloured(Bytes image) {
  unsigned changed = 0;
  for (std::uint8_t& pixel : image) {
    if (pixel != 0 && changed++ % 5 == 0) pixel = static_cast<std::uint8_t>(pixel % 200 + 7);
  }
  return image;
}

// An image with no blank byte: its encoding is longer than any sample image's room.
Bytes noisy() {
  Bytes image(W * H);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(1 + i % 250);
  return image;
}

// A version as an ETag gives it, in double quotes.
std::string quoted(const std::string& version) {
  std::string text(1, '"');
  text += version;
  text += '"';
  return text;
}

class Serve : public testing::Test {
 protected:
  Serve() {
    write_file(vek, data.file);
    write_file(palette_path, image::test::rgb_triples(palette));
  }

  std::unique_ptr<ServeProcess> start(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {vek, "--palette", palette_path});
    auto server = std::make_unique<ServeProcess>(extra, dir);
    EXPECT_NE(server->port(), 0) << server->line();
    return server;
  }

  Bytes grab(unsigned entry) { return grabbed(vek, entry, dir); }

  // The version of an entry as a read gives it.
  std::string version_of(httplib::Client& client, unsigned entry) {
    const auto res = client.Get("/api/entries/" + std::to_string(entry) + "/indices");
    EXPECT_TRUE(res);
    return res ? res->get_header_value("ETag") : "";
  }

  // What `vek put` says of this image for this entry, without `vek: `, the image named as the
  // server names a body.
  std::string put_says(const std::string& image, unsigned entry) {
    const RunResult r =
        run_vek({}, {"put", vek, std::to_string(entry), image, "--palette", palette_path});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string message = std::regex_replace(r.err, std::regex("^vek: |\n$"), "");
    return std::regex_replace(message, std::regex(image), "the image sent");
  }

  // An RGB PNG of `indices` in the test palette, made by PIL.
  std::string rgb_png(const Bytes& indices, unsigned width, unsigned height,
                      const std::string& name) {
    const std::string raw = dir.path(name + ".idx");
    const std::string png = dir.path(name);
    write_file(raw, indices);
    const RunResult r = image::test::python(
        "import sys\nfrom PIL import Image\n"
        "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
        "idx = open(sys.argv[3], 'rb').read(); pal = open(sys.argv[4], 'rb').read()\n"
        "rgb = bytes(b for i in idx for b in pal[3 * i:3 * i + 3])\n"
        "Image.frombytes('RGB', (w, h), rgb).save(sys.argv[5])\n",
        {std::to_string(width), std::to_string(height), raw, palette_path, png});
    EXPECT_EQ(r.status, 0) << r.err;
    return png;
  }

  TempDir dir;
  const SampleFile data = served_file();
  const std::string vek = dir.path("served.vek");
  const image::Palette palette = image::test::test_palette();
  const std::string palette_path = dir.path("colours.pal");
};

TEST_F(Serve, PrintsOneLineWithItsPortAndA128BitToken) {
  auto server = start();
  EXPECT_TRUE(std::regex_match(
      server->line(), std::regex("vek: serving " + vek +
                                 " at http://127\\.0\\.0\\.1:[0-9]+/#token=[0-9a-f]{32}\n")))
      << server->line();
  const RunResult end = server->stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, "");
}

TEST_F(Serve, EndsWithStatusZeroOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto server = start();
    ASSERT_TRUE(server->client()->Get("/api/file"));  // a keep-alive connection left open
    const RunResult end = server->stop(signal);
    EXPECT_EQ(end.status, 0) << signal << end.err;
    EXPECT_EQ(end.err, "") << signal;
  }
}

TEST_F(Serve, ThePageIsServedWithoutTheTokenAndNoAnswerSetsACookie) {
  auto server = start();
  auto browser = server->stranger();
  // The page holds the token and the browser does not: its files load without it.
  const httplib::Headers none = {};
  // Every file of the page, built into the program, by its name with its type; / is index.html.
  const std::string web = std::string(VEK_SOURCE_DIR) + "/web";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(web)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), web).string();
    const auto res = browser->Get("/" + name, none);
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 200) << name;
    EXPECT_EQ(body_bytes(res->body), read_file(entry.path().string())) << name;
    const std::string type = res->get_header_value("Content-Type");
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                      {".js", "text/javascript; charset=utf-8"},
                                                      {".css", "text/css; charset=utf-8"}};
    if (types.contains(extension)) {
      EXPECT_EQ(type, types.at(extension)) << name;
    }
  }
  const auto index = browser->Get("/", none);
  ASSERT_TRUE(index);
  EXPECT_EQ(body_bytes(index->body), read_file(web + "/index.html"));
  EXPECT_FALSE(index->has_header("Set-Cookie"));
  const auto missing = browser->Get("/no-such-file.js", none);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"the page has no file no-such-file.js"})");
  const auto listing = server->client()->Get("/api/file");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  EXPECT_FALSE(listing->has_header("Set-Cookie"));
}

TEST_F(Serve, EveryAnswerCarriesTheSecurityHeadersAndNoCors) {
  auto server = start();
  auto client = server->client();
  auto stranger = server->stranger();
  const std::vector<httplib::Result> answers = [&] {
    std::vector<httplib::Result> list;
    list.push_back(client->Get("/"));
    list.push_back(client->Get("/api/file"));
    list.push_back(client->Get("/api/entries/0.png"));
    list.push_back(client->Get("/api/nothing"));
    list.push_back(stranger->Get("/"));
    list.push_back(
        client->Put("/api/entries/0", {{"If-Match", "\"x\""}}, "x", "application/octet-stream"));
    return list;
  }();
  for (const httplib::Result& res : answers) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'")
        << res->status;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << res->status;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << res->status;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << res->status;
  }
}

TEST_F(Serve, TheListingIsVekInfoJsonWithEachStateAndVersion) {
  auto server = start();
  auto client = server->client();
  // A browser accepts brotli: the listing must still come at once, uncompressed.
  const auto res = client->Get("/api/file", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  const nlohmann::json listing = nlohmann::json::parse(res->body);
  const RunResult info = run_vek({}, {"info", "--json", vek});
  ASSERT_EQ(info.status, 0) << info.err;
  const nlohmann::json expected = nlohmann::json::parse(info.out);
  EXPECT_EQ(listing["file"], vek);
  EXPECT_EQ(listing["read_only"], false);
  for (const char* key :
       {"width", "height", "entry_count", "pad", "size", "compact", "unused_bytes"}) {
    EXPECT_EQ(listing[key], expected[key]) << key;
  }
  ASSERT_EQ(listing["entries"].size(), 5u);
  const std::string states[] = {"ok, shares offset with 3", "ok", "ok", "ok, shares offset with 0",
                                ""};
  for (unsigned i = 0; i < 5; ++i) {
    nlohmann::json item = listing["entries"][i];
    if (i < 4) {
      EXPECT_EQ(item["state"], states[i]) << i;
      EXPECT_EQ(quoted(item["version"].get<std::string>()), version_of(*client, i)) << i;
    } else {
      EXPECT_TRUE(item["state"].get<std::string>().starts_with("broken: row 0: ")) << item["state"];
      EXPECT_EQ(item["state"], "broken: " + expected["entries"][i]["problem"].get<std::string>());
    }
    item.erase("state");
    item.erase("version");
    EXPECT_EQ(item, expected["entries"][i]) << i;
  }
  EXPECT_EQ(listing["entries"][0]["version"], listing["entries"][3]["version"]);
  EXPECT_NE(listing["entries"][0]["version"], listing["entries"][1]["version"]);
}

TEST_F(Serve, TheListingInPiecesAgreesWithTheWholeListing) {
  auto server = start();
  auto client = server->client();
  const auto whole = client->Get("/api/file");
  ASSERT_TRUE(whole);
  const nlohmann::json listing = nlohmann::json::parse(whole->body);
  const auto facts = client->Get("/api/summary");
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->status, 200);
  const nlohmann::json summary = nlohmann::json::parse(facts->body);
  EXPECT_FALSE(summary.contains("entries"));
  for (const char* key : {"file", "width", "height", "entry_count", "read_only", "pad", "size",
                          "compact", "unused_bytes", "version"}) {
    EXPECT_EQ(summary[key], listing[key]) << key;
  }
  bool spare = false;
  for (const nlohmann::json& item : listing["entries"]) {
    spare = spare || (!item["room"].is_null() && !item["stored"].is_null() &&
                      item["room"].get<std::uint64_t>() > item["stored"].get<std::uint64_t>());
  }
  EXPECT_EQ(summary["spare_room"], spare);
  // Pieces of two, the last cut at the last entry, put together are the whole listing's.
  nlohmann::json joined = nlohmann::json::array();
  for (unsigned first = 0; first < 5; first += 2) {
    const auto res = client->Get("/api/entries?first=" + std::to_string(first) + "&count=2");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const nlohmann::json piece = nlohmann::json::parse(res->body);
    EXPECT_EQ(piece["first"], first);
    EXPECT_EQ(piece["version"], listing["version"]);
    EXPECT_EQ(piece["entries"].size(), first == 4 ? 1u : 2u) << first;
    for (const nlohmann::json& item : piece["entries"]) joined.push_back(item);
  }
  EXPECT_EQ(joined, listing["entries"]);
}

TEST_F(Serve, APieceOutsideTheFileIsRefused) {
  auto server = start();
  auto client = server->client();
  struct Case {
    std::string query, error;
  };
  const std::vector<Case> cases = {
      {"first=5&count=1", "no entry 5 (the file has 5 entries)"},
      {"first=70000", "no entry 70000 (the file has 5 entries)"},
      {"first=0&count=0", "count must be 1 to 1024"},
      {"first=0&count=1025", "count must be 1 to 1024"},
      {"first=-1&count=1", "first and count must be plain numbers"},
      {"first=0&count=1x", "first and count must be plain numbers"},
  };
  for (const Case& c : cases) {
    const auto res = client->Get("/api/entries?" + c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, 400) << c.query;
    EXPECT_EQ(nlohmann::json::parse(res->body)["error"], c.error) << c.query;
  }
  const auto stranger = server->stranger()->Get("/api/entries?first=0&count=1");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 403);
  const auto summary = server->stranger()->Get("/api/summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->status, 403);
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(Serve, AChangeByAnotherProgramShowsInItsPieceAndTheSummary) {
  auto server = start();
  auto client = server->client();
  const auto piece_of = [&](unsigned first, unsigned count) {
    const auto res = client->Get("/api/entries?first=" + std::to_string(first) +
                                 "&count=" + std::to_string(count));
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body) : nlohmann::json{};
  };
  const nlohmann::json before = piece_of(0, 3);
  const nlohmann::json summary_before = nlohmann::json::parse(client->Get("/api/summary")->body);
  const std::string other = dir.path("other.raw");
  write_file(other, noisy());
  ASSERT_EQ(run_vek({}, {"put", vek, "1", other, "--format", "raw", "--grow"}).status, 0);
  const nlohmann::json after = piece_of(0, 3);
  const nlohmann::json summary_after = nlohmann::json::parse(client->Get("/api/summary")->body);
  EXPECT_NE(summary_after["version"], summary_before["version"]);
  EXPECT_EQ(after["version"], summary_after["version"]);
  EXPECT_NE(summary_after["size"], summary_before["size"]);
  // Entry 1 moved to the end with new records; entries 0 and 2 kept theirs (entry 0 has the
  // room entry 1 left).
  EXPECT_NE(after["entries"][1]["version"], before["entries"][1]["version"]);
  EXPECT_NE(after["entries"][1]["offset"], before["entries"][1]["offset"]);
  EXPECT_EQ(quoted(after["entries"][1]["version"].get<std::string>()), version_of(*client, 1));
  EXPECT_EQ(after["entries"][0]["version"], before["entries"][0]["version"]);
  EXPECT_GT(after["entries"][0]["room"], before["entries"][0]["room"]);
  EXPECT_EQ(after["entries"][2]["version"], before["entries"][2]["version"]);
}

TEST_F(Serve, PixelsAreWhatGrabVekTakesOutInIndicesAndPng) {
  auto server = start();
  auto client = server->client();
  for (unsigned i = 0; i < 4; ++i) {
    const auto indices = client->Get("/api/entries/" + std::to_string(i) + "/indices");
    ASSERT_TRUE(indices);
    EXPECT_EQ(indices->status, 200);
    EXPECT_EQ(indices->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(body_bytes(indices->body), grab(i)) << i;
    EXPECT_EQ(body_bytes(indices->body), data.images[i]) << i;

    for (const bool opaque : {false, true}) {
      const auto png = client->Get("/api/entries/" + std::to_string(i) + ".png?palette=given" +
                                   (opaque ? "&opaque=1" : ""));
      ASSERT_TRUE(png);
      EXPECT_EQ(png->status, 200);
      EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
      EXPECT_EQ(png->get_header_value("ETag"), indices->get_header_value("ETag"));
      const std::string path = dir.path("entry.png");
      write_file(path, body_bytes(png->body));
      const image::test::PilView pil = image::test::read_with_pil(path, dir);
      EXPECT_EQ(pil.mode, "P");
      EXPECT_EQ(pil.width, W);
      EXPECT_EQ(pil.height, H);
      EXPECT_EQ(pil.pixels, data.images[i]) << i;
      EXPECT_EQ(pil.palette, image::test::rgb_triples(palette));
      EXPECT_EQ(pil.transparency, opaque ? "None" : "0") << i;
    }
  }
  // Grey, and the file's own palette (the one given) when none is asked for.
  const auto grey = client->Get("/api/entries/1.png?palette=grey");
  const auto own = client->Get("/api/entries/1.png");
  ASSERT_TRUE(grey && own);
  write_file(dir.path("grey.png"), body_bytes(grey->body));
  write_file(dir.path("own.png"), body_bytes(own->body));
  EXPECT_EQ(image::test::read_with_pil(dir.path("grey.png"), dir).palette,
            image::test::rgb_triples(image::grey_palette()));
  EXPECT_EQ(image::test::read_with_pil(dir.path("own.png"), dir).palette,
            image::test::rgb_triples(palette));
}

TEST_F(Serve, BatchesOfIndicesAreClippedToTheFileAndBlankForABrokenEntry) {
  auto server = start();
  auto client = server->client();
  const auto res = client->Get("/api/indices?first=1&count=10");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("X-Vek-Count"), "4");
  Bytes expected;
  std::string versions;
  for (unsigned i = 1; i < 4; ++i) {
    expected.insert(expected.end(), data.images[i].begin(), data.images[i].end());
  }
  EXPECT_EQ(body_bytes(res->body), resized(expected, 4 * W * H));  // entry 4 blank
  const std::string listed = res->get_header_value("X-Vek-Versions");
  EXPECT_TRUE(listed.starts_with(version_of(*client, 1).substr(1, 16) + ",")) << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), ','), 3);
}

TEST_F(Serve, TheSheetIsWhatVekSheetDraws) {
  auto server = start();
  for (const char* columns : {"2", "5"}) {
    const auto res =
        server->client()->Get(std::string("/api/sheet.png?palette=given&columns=") + columns);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    const std::string drawn = dir.path("sheet.png");
    const RunResult sheet = run_vek(
        {}, {"sheet", vek, drawn, "--palette", palette_path, "--columns", columns, "--force"});
    EXPECT_EQ(sheet.status, 1) << sheet.err;  // entry 4 is broken, and drawn blank
    EXPECT_EQ(body_bytes(res->body), read_file(drawn)) << columns;
  }
  const auto bad = server->client()->Get("/api/sheet.png?columns=many");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(Serve, PalettesOnOffer) {
  auto server = start();
  const auto res = server->client()->Get("/api/palettes");
  ASSERT_TRUE(res);
  const nlohmann::json list = nlohmann::json::parse(res->body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "given");
  EXPECT_EQ(list[0]["name"], palette_path);
  EXPECT_EQ(list[1]["id"], "grey");
  const Bytes given = image::test::rgb_triples(palette);
  const Bytes grey = image::test::rgb_triples(image::grey_palette());
  EXPECT_EQ(list[0]["rgb"].get<std::vector<int>>(), std::vector<int>(given.begin(), given.end()));
  EXPECT_EQ(list[1]["rgb"].get<std::vector<int>>(), std::vector<int>(grey.begin(), grey.end()));
}

// The palette rule's file beside the served one: on offer after the recorded one, and the
// page's first when --palette names none.
TEST_F(Serve, ThePaletteBesideTheFileIsOnOffer) {
  write_file(dir.path("served.pal"), image::test::rgb_triples(palette));
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given);
    std::vector<std::string> args = {vek};
    if (given) args.insert(args.end(), {"--palette", palette_path});
    ServeProcess server(args, dir);
    ASSERT_NE(server.port(), 0) << server.line();
    const auto res = server.client()->Get("/api/palettes");
    ASSERT_TRUE(res);
    const nlohmann::json list = nlohmann::json::parse(res->body);
    ASSERT_EQ(list.size(), given ? 3u : 2u);
    const nlohmann::json& beside = list[given ? 1 : 0];
    EXPECT_EQ(beside["id"], "beside");
    EXPECT_EQ(beside["name"], dir.path("served.pal") + " (beside " + vek + ")");
    const Bytes colours = image::test::rgb_triples(palette);
    EXPECT_EQ(beside["rgb"].get<std::vector<int>>(),
              std::vector<int>(colours.begin(), colours.end()));
    EXPECT_EQ(list.back()["id"], "grey");
  }
}

TEST_F(Serve, SavesIndicesInPlaceAndGrowsOnlyWhenAsked) {
  auto server = start();
  auto client = server->client();
  // In place, through the place entry 0 shares with entry 3.
  const Bytes edited = recoloured(data.images[0]);
  ASSERT_NE(edited, data.images[0]);
  std::string version = version_of(*client, 0);
  auto saved = client->Put("/api/entries/0", {{"If-Match", version}}, body_of(edited),
                           "application/octet-stream");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  nlohmann::json answer = nlohmann::json::parse(saved->body);
  EXPECT_EQ(answer["grown"], false);
  EXPECT_EQ(quoted(answer["version"].get<std::string>()), version_of(*client, 0));
  EXPECT_NE(quoted(answer["version"].get<std::string>()), version);
  EXPECT_EQ(answer["entry"]["state"], "ok, shares offset with 3");
  EXPECT_EQ(grab(0), edited);
  EXPECT_EQ(grab(3), edited);

  // No room: refused in vek put's words, with the way out offered; then grown.
  const Bytes before = read_file(vek);
  version = version_of(*client, 1);
  const std::string noisy_raw = dir.path("noisy.raw");
  write_file(noisy_raw, noisy());
  auto refused = client->Put("/api/entries/1", {{"If-Match", version}}, body_of(noisy()),
                             "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  const nlohmann::json no_room = nlohmann::json::parse(refused->body);
  const RunResult put = run_vek({}, {"put", vek, "1", noisy_raw, "--format", "raw"});
  EXPECT_EQ("vek: " + no_room["error"].get<std::string>() + "\n", put.err);
  EXPECT_EQ(no_room["can_grow"], true);
  EXPECT_EQ(read_file(vek), before);

  auto grown = client->Put("/api/entries/1?grow=1", {{"If-Match", version}}, body_of(noisy()),
                           "application/octet-stream");
  ASSERT_TRUE(grown);
  ASSERT_EQ(grown->status, 200) << grown->body;
  answer = nlohmann::json::parse(grown->body);
  EXPECT_EQ(answer["grown"], true);
  EXPECT_EQ(answer["entry"]["offset"], before.size());
  EXPECT_EQ(grab(1), noisy());
  EXPECT_EQ(grab(2), data.images[2]);
  // Only the entry that was broken before is broken now.
  const RunResult check = run_vek({}, {"check", vek});
  EXPECT_TRUE(check.out.starts_with("entry 4: ")) << check.out;
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1) << check.out;
}

TEST_F(Serve, SavesAPngMappedToThePaletteChosen) {
  auto server = start();
  auto client = server->client();
  const Bytes edited = recoloured(data.images[2]);
  ASSERT_NE(edited, data.images[2]);
  const Bytes png = read_file(rgb_png(edited, W, H, "edited.png"));
  auto saved = client->Put("/api/entries/2?palette=given", {{"If-Match", version_of(*client, 2)}},
                           body_of(png), "image/png");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(grab(2), edited);
}

// A colour two indices have: the pixels of the entry's index keep it, as vek put keeps them,
// and the answer says where the colour took the lower one.
TEST_F(Serve, ARepeatedColourKeepsTheEntrysIndex) {
  const Bytes& image = data.images[2];
  const auto in_image = [&](unsigned v) {
    return std::find(image.begin(), image.end(), v) != image.end();
  };
  unsigned kept = 255;  // the entry's index, whose colour a lower index gets too
  while (kept > 1 && !in_image(kept)) --kept;
  unsigned lower = 1;
  while (lower < kept && in_image(lower)) ++lower;
  ASSERT_LT(lower, kept);
  image::Palette repeats = palette;
  repeats.colours[lower] = repeats.colours[kept];
  write_file(palette_path, image::test::rgb_triples(repeats));
  Bytes edited = image;
  const auto other =
      std::find_if(image.begin(), image.end(), [&](std::uint8_t v) { return v != 0 && v != kept; });
  ASSERT_NE(other, image.end());
  edited[static_cast<std::size_t>(other - image.begin())] = static_cast<std::uint8_t>(kept);
  const Bytes png = read_file(rgb_png(edited, W, H, "edited.png"));
  auto server = start();
  auto client = server->client();
  auto saved = client->Put("/api/entries/2?palette=given", {{"If-Match", version_of(*client, 2)}},
                           body_of(png), "image/png");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  Bytes stored = edited;
  stored[static_cast<std::size_t>(other - image.begin())] = static_cast<std::uint8_t>(lower);
  EXPECT_EQ(grab(2), stored);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", repeats.colours[kept].red,
                repeats.colours[kept].green, repeats.colours[kept].blue);
  EXPECT_EQ(nlohmann::json::parse(saved->body)["repeated"],
            std::string("the image sent: 1 pixel of ") + colour + ", which indices " +
                std::to_string(lower) + " and " + std::to_string(kept) + " both have, stored as " +
                std::to_string(lower));
}

TEST_F(Serve, BadRequestsAreRefusedInTheCommandLinesWordsAndChangeNothing) {
  auto server = start();
  const std::string port = std::to_string(server->port());
  const std::string origin = "http://127.0.0.1:" + port;
  const std::string current = [&] { return version_of(*server->client(), 1); }();
  const std::string broken_png = dir.path("broken.png");
  Bytes cut = read_file(rgb_png(data.images[1], W, H, "whole.png"));
  cut.resize(cut.size() / 2);
  write_file(broken_png, cut);
  Bytes foreign_colour = data.images[1];
  const std::string alien = rgb_png(foreign_colour, W, H, "alien.png");
  {
    // One pixel of a colour the palette does not have.
    const RunResult r = image::test::python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
        "im.putpixel((3, 2), (1, 2, 3))\nim.save(sys.argv[1])\n",
        {alien});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string small = rgb_png(Bytes(16, 1), 4, 4, "small.png");
  const std::string too_large(W * H * 4 + (1 << 20) + 1, 'x');
  const struct {
    std::string what;
    std::string method, path;
    httplib::Headers headers;
    std::string body, type;
    bool with_token;
    int status;
    std::string error;      // empty: an empty body
    std::string put_image;  // when set: the error is what vek put says of this image
  } cases[] = {
      {"no token", "GET", "/api/file", {}, "", "", false, 403, "", ""},
      {"the token as a cookie",
       "GET",
       "/api/file",
       {{"Cookie", "vek_token=" + server->token()}},
       "",
       "",
       false,
       403,
       "",
       ""},
      {"wrong token",
       "GET",
       "/api/file",
       {{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}},
       "",
       "",
       false,
       403,
       "",
       ""},
      {"the token in the URL",
       "GET",
       "/api/file?token=" + server->token(),
       {},
       "",
       "",
       false,
       403,
       "",
       ""},
      {"wrong cookie", "GET", "/api/file", {{"Cookie", "vek_token=x"}}, "", "", false, 403, "", ""},
      {"foreign host",
       "GET",
       "/api/file",
       {{"Host", "attacker.example:" + port}},
       "",
       "",
       true,
       403,
       "",
       ""},
      {"foreign host on a save",
       "PUT",
       "/api/entries/1",
       {{"Host", "attacker.example"}, {"If-Match", current}},
       body_of(data.images[1]),
       "application/octet-stream",
       true,
       403,
       "",
       ""},
      {"foreign origin on a save",
       "PUT",
       "/api/entries/1",
       {{"Origin", "http://attacker.example"}, {"If-Match", current}},
       body_of(data.images[1]),
       "application/octet-stream",
       true,
       403,
       vek + ": a change asked for by the page at http://attacker.example is refused",
       ""},
      {"body too large",
       "PUT",
       "/api/entries/1",
       {{"Origin", origin}, {"If-Match", current}},
       too_large,
       "image/png",
       true,
       413,
       vek + ": the request is larger than 1048768 bytes, more than any picture of an entry needs",
       ""},
      {"no such entry",
       "PUT",
       "/api/entries/5",
       {{"If-Match", current}},
       body_of(data.images[1]),
       "application/octet-stream",
       true,
       404,
       vek + ": no entry 5 (the file has 5 entries)",
       ""},
      {"not an entry number",
       "GET",
       "/api/entries/x1/indices",
       {},
       "",
       "",
       true,
       404,
       vek + ": 'x1' is not an entry number",
       ""},
      {"a broken entry", "GET", "/api/entries/4/indices", {}, "", "", true, 422, "", ""},
      {"stale version",
       "PUT",
       "/api/entries/1",
       {{"If-Match", "\"0000000000000000\""}},
       body_of(data.images[1]),
       "application/octet-stream",
       true,
       412,
       vek + ": entry 1 was changed by another program",
       ""},
      {"no version",
       "PUT",
       "/api/entries/1",
       {},
       body_of(data.images[1]),
       "application/octet-stream",
       true,
       428,
       vek + ": a save must name the version of the entry it replaces (If-Match)",
       ""},
      {"indices of the wrong size",
       "PUT",
       "/api/entries/1",
       {{"If-Match", current}},
       body_of(Bytes(W * H - 1)),
       "application/octet-stream",
       true,
       400,
       "the image sent holds 47 bytes; 8 x 6 needs 48",
       ""},
      {"a broken PNG",
       "PUT",
       "/api/entries/1?palette=given",
       {{"If-Match", current}},
       body_of(cut),
       "image/png",
       true,
       422,
       "",
       broken_png},
      {"a colour not in the palette",
       "PUT",
       "/api/entries/1?palette=given",
       {{"If-Match", current}},
       body_of(read_file(alien)),
       "image/png",
       true,
       422,
       "",
       alien},
      {"a PNG of the wrong size",
       "PUT",
       "/api/entries/1?palette=given",
       {{"If-Match", current}},
       body_of(read_file(small)),
       "image/png",
       true,
       422,
       "",
       small},
      {"a palette not offered",
       "PUT",
       "/api/entries/1?palette=mine",
       {{"If-Match", current}},
       body_of(read_file(small)),
       "image/png",
       true,
       400,
       "no palette 'mine' is offered",
       ""},
      {"another kind of body",
       "PUT",
       "/api/entries/1",
       {{"If-Match", current}},
       "GIF89a",
       "image/gif",
       true,
       415,
       "the image sent is image/gif; send image/png or application/octet-stream",
       ""},
      {"no such route",
       "GET",
       "/api/nothing",
       {},
       "",
       "",
       true,
       404,
       "the page has no file api/nothing",
       ""},
  };
  const Bytes before = read_file(vek);
  for (const auto& c : cases) {
    auto client = c.with_token ? server->client() : server->stranger();
    httplib::Result res = c.method == "GET" ? client->Get(c.path, c.headers)
                                            : client->Put(c.path, c.headers, c.body, c.type);
    ASSERT_TRUE(res) << c.what << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    if (c.status == 403 && c.error.empty()) {
      EXPECT_EQ(res->body, "") << c.what;
    } else {
      const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << c.what << ": " << res->body;
      std::string expected = c.error;
      if (!c.put_image.empty()) expected = put_says(c.put_image, 1);
      if (c.what == "a broken entry") {
        expected =
            vek + ": entry 4: " +
            nlohmann::json::parse(run_vek({}, {"info", "--json", vek}).out)["entries"][4]["problem"]
                .get<std::string>();
      }
      EXPECT_EQ(answer["error"], expected) << c.what;
      if (c.status == 412) {
        EXPECT_EQ(quoted(answer["version"].get<std::string>()), current);
      }
    }
    EXPECT_EQ(read_file(vek), before) << c.what;
  }
}

TEST_F(Serve, ASaveKeepsItsUndoAndVekUndoBringsTheOldPictureBack) {
  const std::string undo_dir = dir.path(".vek-undo");
  for (const bool undo : {true, false}) {
    write_file(vek, data.file);
    std::filesystem::remove_all(undo_dir);
    auto server = start(undo ? std::vector<std::string>{} : std::vector<std::string>{"--no-undo"});
    auto client = server->client();
    const Bytes edited = recoloured(data.images[1]);
    auto saved = client->Put("/api/entries/1", {{"If-Match", version_of(*client, 1)}},
                             body_of(edited), "application/octet-stream");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(grab(1), edited);
    server.reset();
    if (!undo) {
      EXPECT_FALSE(exists(undo_dir)) << "vek serve --no-undo keeps none";
      continue;
    }
    const RunResult r = run_vek({}, {"undo", vek});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(": 1 entry\n")) << r.out;
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(grab(i), data.images[i]) << "entry " << i;
  }
}

TEST_F(Serve, ASaveWhoseUndoCannotBeKeptIsRefusedAndChangesNothing) {
  const std::string plain = dir.path("plain");
  write_file(plain, {1});
  auto server = start({"--undo-dir", plain + "/undo"});
  auto client = server->client();
  auto saved = client->Put("/api/entries/1", {{"If-Match", version_of(*client, 1)}},
                           body_of(recoloured(data.images[1])), "application/octet-stream");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 500);
  EXPECT_EQ(nlohmann::json::parse(saved->body)["error"],
            vek + ": cannot keep the undo in " + plain +
                "/undo (cannot make the folder: Not a directory); the file is unchanged; "
                "--no-undo writes without one");
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(Serve, ReadOnlyRefusesEverySaveAndStillReads) {
  auto server = start({"--read-only"});
  auto client = server->client();
  const auto listing = client->Get("/api/file");
  ASSERT_TRUE(listing);
  EXPECT_EQ(nlohmann::json::parse(listing->body)["read_only"], true);
  const auto res = client->Put("/api/entries/1", {{"If-Match", version_of(*client, 1)}},
                               body_of(data.images[2]), "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body,
            R"({"error":")" + vek + R"(: read-only: vek serve --read-only saves nothing"})");
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(Serve, AChangeMadeByAnotherProgramIsSeenAndNotOverwritten) {
  auto server = start();
  auto client = server->client();
  const std::string seen = version_of(*client, 1);
  const std::string other = dir.path("other.raw");
  write_file(other, data.images[2]);
  ASSERT_EQ(run_vek({}, {"put", vek, "1", other, "--format", "raw"}).status, 0);
  const Bytes after_put = read_file(vek);
  const auto now = client->Get("/api/entries/1/indices");
  ASSERT_TRUE(now);
  EXPECT_EQ(body_bytes(now->body), data.images[2]);
  EXPECT_NE(now->get_header_value("ETag"), seen);
  const auto stale = client->Put("/api/entries/1", {{"If-Match", seen}}, body_of(data.images[0]),
                                 "application/octet-stream");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 412);
  EXPECT_EQ(quoted(nlohmann::json::parse(stale->body)["version"].get<std::string>()),
            now->get_header_value("ETag"));
  EXPECT_EQ(read_file(vek), after_put);
}

// The page looks at the file's version to learn of other programs' changes: a look when nothing
// changed is a 304 with no body, a few hundred bytes both ways.
TEST_F(Serve, TheFilesVersionChangesWithEveryChangeAndCostsLittleWhenNothingChanged) {
  auto server = start();
  auto client = server->client();
  const auto version_now = [&] {
    const auto res = client->Get("/api/version");
    EXPECT_TRUE(res);
    if (!res) return std::string();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(quoted(nlohmann::json::parse(res->body)["version"].get<std::string>()),
              res->get_header_value("ETag"));
    return res->get_header_value("ETag");
  };
  std::vector<std::string> seen = {version_now()};
  EXPECT_EQ(version_now(), seen.back()) << "nothing changed";
  const std::string other = dir.path("other.raw");
  // Each change by another program, and the server's own save, gives a version never seen.
  const std::vector<std::function<void()>> changes = {
      [&] {
        write_file(other, data.images[2]);
        ASSERT_EQ(run_vek({}, {"put", vek, "1", other, "--format", "raw"}).status, 0);
      },
      [&] {
        write_file(other, recoloured(data.images[2]));
        ASSERT_EQ(run_vek({}, {"put", vek, "1", other, "--format", "raw"}).status, 0);
      },
      [&] {
        const auto saved =
            client->Put("/api/entries/2?grow=1", {{"If-Match", version_of(*client, 2)}},
                        body_of(data.images[0]), "application/octet-stream");
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 200);
      },
  };
  for (const auto& change : changes) {
    change();
    const std::string now = version_now();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end()) << now;
    seen.push_back(now);
  }
  const auto unchanged = client->Get("/api/version", {{"If-None-Match", seen.back()}});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_EQ(unchanged->body, "");
  std::size_t header_bytes = 0;
  for (const auto& [name, value] : unchanged->headers)
    header_bytes += name.size() + value.size() + 4;
  EXPECT_LT(header_bytes, 512u);
}

TEST_F(Serve, RefusesToStartOnABrokenFileOrABadPalette) {
  write_file(vek, bytes({1, 2, 3}));
  ServeProcess broken({vek}, dir);
  EXPECT_EQ(broken.line(), "");
  RunResult end = broken.stop(SIGTERM);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "vek: " + vek + ": the file has 3 bytes, less than the 12 of a header\n");

  write_file(vek, data.file);
  ServeProcess no_palette({vek, "--palette", dir.path("missing.pal")}, dir);
  end = no_palette.stop(SIGTERM);
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(end.err.starts_with("vek: " + dir.path("missing.pal"))) << end.err;
}

TEST_F(Serve, WarnsOfAnAddressOtherThanLoopback) {
  // 192.0.2.1 is kept for documentation: no machine has it, so nothing is exposed.
  ServeProcess server({vek, "--host", "192.0.2.1"}, dir);
  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(end.err.starts_with(
      "vek: warning: 192.0.2.1 is not a loopback address: anyone who can reach it and has the "
      "URL can read and change " +
      vek + "\nvek: " + vek + ": cannot listen on 192.0.2.1:0"))
      << end.err;
}

}  // namespace
}  // namespace vek::test
