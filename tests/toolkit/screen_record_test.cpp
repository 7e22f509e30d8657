// What the door keeps of the caller's screen to draw it again after a chat.
#include "toolkit/screen_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using od::ScreenRecord;
using Piece = ScreenRecord::Piece;

TEST(ScreenRecord, SinceAClearTheWholeScreenElseTheCursorsLine) {
  ScreenRecord record;
  record.text("left by the BBS\n\r");
  record.attribute(0x0A);
  record.text("Enter? ");
  // Nothing cleared yet: what is above the prompt is not the door's to draw.
  ScreenRecord::Redraw before = record.redraw(true);
  EXPECT_FALSE(before.clear);
  EXPECT_EQ(before.pieces, (std::vector<Piece>{{0x0A, "Enter? "}}));
  EXPECT_EQ(before.end, 0x0A);

  record.attribute(0x02);
  record.cleared();
  record.text("The houses\n\r");
  record.attribute(0x0F);
  record.text("Where to? ");
  record.attribute(0x07);  // an unclosed code at the end sets a colour and shows nothing
  ScreenRecord::Redraw all = record.redraw(true);
  EXPECT_TRUE(all.clear);
  EXPECT_EQ(all.start, 0x02);
  EXPECT_EQ(all.pieces, (std::vector<Piece>{{0x02, "The houses\n\r"}, {0x0F, "Where to? "}}));
  EXPECT_EQ(all.end, 0x07);

  // A caller who wants no clearing gets the prompt's line again, from where the line begins.
  ScreenRecord::Redraw line = record.redraw(false);
  EXPECT_FALSE(line.clear);
  EXPECT_EQ(line.pieces, (std::vector<Piece>{{0x0F, "Where to? "}}));
  EXPECT_EQ(line.end, 0x07);

  // A line end inside a piece: only what follows it.
  record.cleared();
  record.text("one\n\rtwo ");
  EXPECT_EQ(record.redraw(false).pieces, (std::vector<Piece>{{0x07, "two "}}));
  // The cursor at the start of a line: nothing to draw on it.
  record.text("\n\r");
  EXPECT_TRUE(record.redraw(false).pieces.empty());
}

TEST(ScreenRecord, AScreenThatNeverClearsIsHeldToItsLastLine) {
  ScreenRecord record;
  record.cleared();
  std::string line(70, 'x');
  for (std::size_t n = 0; n * 72 < ScreenRecord::kMostText + 100; ++n) record.text(line + "\n\r");
  record.attribute(0x0B);
  record.text("Your choice? ");
  ScreenRecord::Redraw again = record.redraw(true);
  EXPECT_FALSE(again.clear);  // the start of the screen is gone
  EXPECT_EQ(again.pieces, (std::vector<Piece>{{0x0B, "Your choice? "}}));

  // One line longer than the limit keeps its end.
  ScreenRecord endless;
  endless.cleared();
  endless.text(std::string(ScreenRecord::kMostText + 10, 'y') + "end");
  ScreenRecord::Redraw tail = endless.redraw(true);
  ASSERT_EQ(tail.pieces.size(), 1u);
  EXPECT_EQ(tail.pieces[0].text.size(), ScreenRecord::kMostText);
  EXPECT_EQ(tail.pieces[0].text.substr(ScreenRecord::kMostText - 3), "end");
}

}  // namespace
