#include "dos/case_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Eight bytes at a time must fold as byte by byte does: every byte value, at every
// position in a word, after a prefix that stays as it is.
TEST(CaseFold, FoldsOnlyAToZWhereverTheyStand) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      std::string text = std::string(from, 'Q') + all.substr(shift) + all.substr(0, shift);
      std::string expected = text;
      for (std::size_t i = from; i < expected.size(); ++i) expected[i] = fold_char(expected[i]);
      fold_in_place(text, from);
      EXPECT_EQ(text, expected) << "from " << from << ", shifted by " << shift;
    }
  }
  EXPECT_EQ(fold_text("C:\\Src\\README.Md"), "c:\\src\\readme.md");
  EXPECT_EQ(fold_text("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ: only the T
  std::string past_end = "AB";
  fold_in_place(past_end, 5);
  EXPECT_EQ(past_end, "AB");
}

}  // namespace
