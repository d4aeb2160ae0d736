#include "vek_cli/common/palette_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "image/writer.h"
#include "support/files.h"
#include "vek_cli/sheet/sheet_grid.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

// 768 bytes of one value: a raw palette whose every index is that grey (above 63, or the
// palette is taken for 6-bit VGA values).
Bytes flat(std::uint8_t value) {
  return Bytes(768, value);
}

TEST(PaletteChoice, TheFileNamedAfterTheVekFileBesideIt) {
  const vek::test::TempDir dir;
  const std::string game = dir.path("game.vek");
  EXPECT_EQ(palette_beside(game), std::nullopt);
  vek::test::write_file(dir.path("game.png"), flat(1));
  EXPECT_EQ(palette_beside(game), dir.path("game.png"));
  vek::test::write_file(dir.path("game.gpl"), flat(1));
  EXPECT_EQ(palette_beside(game), dir.path("game.gpl"));
  vek::test::write_file(dir.path("game.pal"), flat(1));
  EXPECT_EQ(palette_beside(game), dir.path("game.pal"));
  // Only the last extension goes; a name without one, or with only a leading dot, keeps it.
  vek::test::write_file(dir.path("game.v2.pal"), flat(1));
  EXPECT_EQ(palette_beside(dir.path("game.v2.vek")), dir.path("game.v2.pal"));
  EXPECT_EQ(palette_beside(dir.path("game")), dir.path("game.pal"));
  vek::test::write_file(dir.path(".vek.pal"), flat(1));
  EXPECT_EQ(palette_beside(dir.path(".vek")), dir.path(".vek.pal"));
  // A directory of that name is no palette, and a file is never its own.
  std::filesystem::create_directory(dir.path("maps.pal"));
  EXPECT_EQ(palette_beside(dir.path("maps.vek")), std::nullopt);
  EXPECT_EQ(palette_beside(dir.path("game.pal")), dir.path("game.gpl"));
  // A sheet vek sheet drew (its record in it) is no palette; another indexed PNG is one.
  for (const bool sheet : {true, false}) {
    image::WriteOptions look{image::ImageFormat::png, image::grey_palette(), false};
    if (sheet) {
      look.text_keyword = SHEET_LAYOUT_KEYWORD;
      look.text = std::string(R"({"entries":1})");
    }
    std::string error;
    const std::unique_ptr<image::ImageWriter> png =
        image::start_image(dir.path("drawn.png"), 1, 1, look, error);
    ASSERT_TRUE(png) << error;
    const std::uint8_t pixel = 0;
    ASSERT_TRUE(png->write_row(&pixel) && png->finish()) << png->error();
    EXPECT_EQ(palette_beside(dir.path("drawn.vek")),
              sheet ? std::nullopt : std::optional<std::string>(dir.path("drawn.png")));
  }
  // In the current directory, by the name as given.
  EXPECT_EQ(palette_beside("no-such-file.vek"), std::nullopt);
}

TEST(PaletteChoice, GivenThenRecordedThenBesideThenGrey) {
  const vek::test::TempDir dir;
  const std::string game = dir.path("game.vek");
  const std::string given = dir.path("given.pal"), recorded = dir.path("recorded.pal");
  vek::test::write_file(given, flat(100));
  vek::test::write_file(recorded, flat(120));
  vek::test::write_file(dir.path("game.pal"), flat(140));
  const RecordedPalette in_folder{recorded, dir.path("d/vek.json")};
  const RecordedPalette grey_folder{"grey", dir.path("d/vek.json")};
  const struct {
    const char* name;
    std::optional<std::string> given;
    std::optional<RecordedPalette> recorded;
    bool beside_there;
    std::uint8_t colour;  // of index 0
    std::string named;
    bool beside;
  } cases[] = {
      {"given", given, in_folder, true, 100, given, false},
      {"recorded", std::nullopt, in_folder, true, 120,
       recorded + " (recorded in " + dir.path("d/vek.json") + ")", false},
      {"recorded grey", std::nullopt, grey_folder, true, 0,
       "grey (recorded in " + dir.path("d/vek.json") + ")", false},
      {"beside", std::nullopt, std::nullopt, true, 140,
       dir.path("game.pal") + " (beside " + game + ")", true},
      {"grey", std::nullopt, std::nullopt, false, 0, "grey", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.beside_there) std::filesystem::remove(dir.path("game.pal"));
    std::string error;
    const std::optional<PaletteChoice> choice = choose_palette(c.given, c.recorded, game, error);
    ASSERT_TRUE(choice) << error;
    EXPECT_EQ(int{choice->palette.colours[0].red}, int{c.colour});
    EXPECT_EQ(choice->palette.name, c.named);
    EXPECT_EQ(choice->beside.empty(), !c.beside);
  }
  // One that cannot be read says where it was found.
  vek::test::write_file(dir.path("game.pal"), Bytes(5, 1));
  std::string error;
  EXPECT_FALSE(choose_palette(std::nullopt, std::nullopt, game, error));
  EXPECT_TRUE(error.starts_with(dir.path("game.pal") + ": ")) << error;
  EXPECT_TRUE(error.ends_with(" (beside " + game + ")")) << error;
}

}  // namespace
}  // namespace vek_cli
