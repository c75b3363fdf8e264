// The label a saved game gets on the menu page: the name the player typed,
// from the header, cut to the label and without control units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "ui/frontend/front_end_page.h"

namespace {

std::vector<uint8_t> Header(const std::u16string& name, bool terminated = true) {
  std::vector<uint8_t> header(0x200, 0);
  for (size_t i = 0; i < name.size(); ++i) WriteU16(header.data() + 0x100 + 2 * i, name[i]);
  if (!terminated)
    for (size_t i = name.size(); i < 0x80; ++i) WriteU16(header.data() + 0x100 + 2 * i, u'x');
  return header;
}

TEST(SaveHeaderLabel, TakesTheTypedNameCutToTheLabelWithoutControlUnits) {
  struct Case {
    std::u16string name;
    bool terminated;
    bool found;
    std::u16string label;
  };
  const Case cases[] = {
      {u"Mein Spiel", true, true, u"Mein Spiel"},
      {u"", true, true, u""},
      {u"a\x8019" u"b\x0007" u"c", true, true, u"abc"},
      {std::u16string(35, u'n'), true, true, std::u16string(MENU_LABEL_UNITS - 1, u'n')},
      {std::u16string(36, u'n'), true, false, u""},  // no terminator within 36 units
      {u"", false, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    const std::vector<uint8_t> header = Header(c.name, c.terminated);
    char16_t label[MENU_LABEL_UNITS];
    EXPECT_EQ(SaveHeaderLabel(header.data(), uint32_t(header.size()), label), c.found);
    EXPECT_EQ(std::u16string(label), c.label);
  }
  // A short read gives no label.
  char16_t label[MENU_LABEL_UNITS];
  EXPECT_FALSE(SaveHeaderLabel(Header(u"kurz").data(), 0x100, label));
}

}  // namespace
