/*
 * Writes a full palette into a layout's JSON, reads it back, and checks that damaged records give
 * no palette.
 */
#include "vek_cli/sheet/sheet_record.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

TEST(SheetRecord, TheColoursComeBackAsTheyWereAndAnIncompleteRecordGivesNone) {
  // Each channel follows its own pattern, so swapped channels would show: colour 1 is written
  // 01fe07.
  image::Palette colours;
  for (std::size_t i = 0; i < colours.colours.size(); ++i) {
    colours.colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 7)};
  }
  const std::string layout = R"({"entries":3,"pad":"000000000000"})";
  const std::string record = sheet_record(layout, colours);
  // The layout's keys stay first, as sheet --json prints them.
  EXPECT_TRUE(record.starts_with(R"({"entries":3,"pad":"000000000000","colours":"00ff0001fe07)"))
      << record.substr(0, 80);
  const std::optional<image::Palette> back = recorded_colours(record, "sheet.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->colours, colours.colours);
  EXPECT_EQ(back->name, "sheet.png");

  std::string cut = record;
  cut.erase(cut.size() - 4, 2);  // two digits fewer
  // In order: no colours, too few digits, a number for the string, an array, JSON cut short, and
  // the full 1536 characters with a last one that is not hexadecimal.
  for (const std::string& bad :
       {layout, cut, std::string(R"({"colours":7})"), std::string("[1]"), std::string("{"),
        std::string(R"({"colours":")") + std::string(1535, '0') + "g\"}"}) {
    EXPECT_FALSE(recorded_colours(bad, "x")) << bad;
  }
}

}  // namespace
}  // namespace vek_cli
