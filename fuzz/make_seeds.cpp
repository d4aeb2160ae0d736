// Writes small seed inputs for each fuzz target into DIR/<target>/.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"
#ifdef VEK_IMAGE_SEEDS
#include "image_seeds.h"
#endif

namespace {

using vek::test::Bytes;

// Returns the field as its own byte string so that it can stand in a join() list.
Bytes u16(unsigned value) {
  Bytes out;
  vek::test::put_u16(out, value);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

vek::test::VekFile sample_file(unsigned width, unsigned height, unsigned entries) {
  vek::test::VekFile f;
  f.width = width;
  f.height = height;
  // The entry's number is also its image seed, so each entry is made from a different one; zero
  // entries leave the file without any.
  for (unsigned seed = 1; seed <= entries; ++seed) {
    f.add_entry(
        vek::test::reference_entry(vek::test::sample_image(width, height, seed), width, height));
  }
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  int n = 0;
  const auto seed = [&](const std::string& target, const Bytes& data) {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/" + target).c_str(), 0755);
    vek::test::write_file(root + "/" + target + "/seed" + std::to_string(n++), data);
  };

  for (auto [w, h] : {std::pair{6u, 4u}, {37u, 11u}, {1u, 3u}, {300u, 2u}, {0u, 2u}}) {
    const Bytes image = vek::test::sample_image(w, h, w + h);
    seed("decode_entry", join({u16(w), u16(h), vek::test::reference_entry(image, w, h)}));
    seed("row_codec", join({u16(w), Bytes(image.begin(), image.begin() + w)}));
    const Bytes file = sample_file(w, h, 3).bytes();
    seed("grab_vek", join({u16(1), file}));
    seed("survey", file);
    seed("poke_vek", join({u16(2), u16(static_cast<unsigned>(file.size())), file, image}));
  }
  seed("row_codec", join({u16(65535), vek::test::bytes({0xEE, 0xEE, 7, 0xEE})}));
  // Long enough to fill the gathered writer's pieces several times over: bytes, fields, zeros.
  Bytes operations;
  for (unsigned i = 0; i < 6000; ++i) {
    const unsigned op = i % 7 < 3 ? 0 : i % 7 < 5 ? 1 : 2;
    operations.push_back(static_cast<std::uint8_t>(op + 4 * (i % 50)));
    operations.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 3 : i % 251));
  }
  seed("gather", operations);
  seed("decode_entry",
       join({u16(6), u16(3), vek::test::bytes({0xFF, 0xFF, 2, 0, 3, 0, 5, 0, 7, 0,
                                               0,    7,    0, 1, 2, 3, 4, 5, 6, 7})}));
  // Manifests over the images the pack target makes: a.raw, b.raw, c.pgm.
  for (const std::string manifest :
       {R"({"width": 8, "height": 5, "entries": [{"image": "a.raw"}, {"image": "b.raw"}]})",
        R"({"width": 4, "height": 3, "pad": "0102030405ff", "palette": "grey", "entries": [)"
        R"({"index": 1, "image": "a.raw"}, {"index": 0, "image": "c.pgm", "shares": null},)"
        R"({"index": 2, "image": "a.raw", "offset": 40, "shares": 1}]})",
        R"({"width": 64, "height": 64, "entries": [{"image": "b.raw"}, {"image": "a.raw",)"
        R"( "shares": 0}, {"image": "missing.png"}]})"}) {
    seed("pack", Bytes(manifest.begin(), manifest.end()));
  }
  // Manifests as export writes them, with checksums, and as people write them, with keys of
  // their own.
  for (
      const std::string manifest :
      {R"({"width": 8, "height": 5, "entry_count": 3, "pad": "000000000000", "palette": "grey",)"
       R"( "entries": [{"index": 0, "offset": 24, "image": "00000.png",)"
       R"( "checksum": "0123456789abcdef"}, {"index": 2, "offset": 24, "shares": 0,)"
       R"( "checksum": "0123456789abcdef"}]})",
       R"({"note": [[1], [2, {"entries": [3]}]], "width": 1, "height": 1, "entries": [)"
       R"({"image": "a.png", "mine": {"x": [true, null, 1.5]}}, [], 7]})",
       R"({"width": 1, "height": 1, "palette": "p.pal", "entries": [{"image": "a", "checksum": "0"}]})"}) {
    seed("manifest", Bytes(manifest.begin(), manifest.end()));
  }
  // Requests as a browser and a program send them to vek serve, and a refused one with its body.
  for (const std::string request :
       {"GET /api/file HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
        "Authorization: Bearer 00112233445566778899aabbccddeeff\r\nAccept: */*\r\n\r\n",
        "GET /?code=0123 HTTP/1.1\r\nHost: localhost:8080\r\nUser-Agent: x\r\n\r\n",
        "PUT /api/entries/3?grow=1 HTTP/1.1\nHost: [::1]:8080\nContent-Length: 4\n"
        "If-Match: \"ab\"\n\nGET / HTTP/1.0\r\n\r\n",
        "POST /api/session HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://x\r\n"
        "Transfer-Encoding: chunked\r\n\r\n"}) {
    seed("request_head", Bytes(request.begin(), request.end()));
  }
#ifdef VEK_IMAGE_SEEDS
  vek::fuzz::make_image_seeds(seed);
#endif
  return 0;
}
