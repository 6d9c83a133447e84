#include "dos/case_fold.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/case_fold_table.h"

namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// fold_into's result for `text`, followed by `more` readable bytes, each of them upper
// case or no ASCII, which must change nothing.
std::string folded_into(std::string_view text, std::size_t more) {
  std::string source(text);
  for (std::size_t k = 0; k < more; ++k) source += k % 2 == 0 ? 'Q' : '\xC3';
  std::string into(kFoldedRoom * text.size() + kFoldSpill, '\0');
  into.resize(
      fold_into(into.data(), std::string_view(source).substr(0, text.size()), source.size()));
  return into;
}

// fold_into, sixteen bytes at a time where it may read them: a name of every length up
// to three words, with an upper case letter or a byte that is no ASCII at each place.
TEST(CaseFold, FoldsIntoABufferSixteenBytesAtATime) {
  for (std::size_t size = 1; size <= 48; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const char* odd : {"Z", "A", "@", "[", "\xC3\x89", "\x80"}) {
        std::string text(size, 'b');
        text.replace(at, 1, odd);
        for (std::size_t more : {0, 1, 15, 16}) {
          ASSERT_EQ(folded_into(text, more), fold_text(text)) << size << " " << at << " " << odd;
        }
      }
    }
  }
}

// Eight bytes at a time must fold as byte by byte does: every byte value (in an order
// that makes no UTF-8 character), at every position in a word, after a prefix that
// stays as it is.
TEST(CaseFold, FoldsEightBytesAtATimeAsByteByByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      std::string text = std::string(from, 'Q') + all.substr(shift) + all.substr(0, shift);
      std::string expected = text;
      for (std::size_t i = from; i < expected.size(); ++i) expected[i] = fold_char(expected[i]);
      EXPECT_EQ(folded_into(text, 0), fold_text(text)) << "shifted by " << shift;
      EXPECT_EQ(folded_into(text, 16), fold_text(text)) << "shifted by " << shift;
      fold_in_place(text, from);
      EXPECT_EQ(text, expected) << "from " << from << ", shifted by " << shift;
    }
  }
  EXPECT_EQ(fold_text("C:\\Src\\README.Md"), "c:\\src\\readme.md");
  EXPECT_EQ(fold_text("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  std::string past_end = "AB";
  fold_in_place(past_end, 5);
  EXPECT_EQ(past_end, "AB");
}

TEST(CaseFold, FoldsEveryScriptWithCaseAndKeepsOtherBytes) {
  struct Case {
    const char* text;
    const char* folded;
  } const cases[] = {
      {"README.MD", "readme.md"},
      {"@AZ[`az{", "@az[`az{"},
      {"CAF\xC3\x89.TXT", "caf\xC3\xA9.txt"},                    // É
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCF\x8C\xCF\x82",               // Σοφός
       "\xCF\x83\xCE\xBF\xCF\x86\xCF\x8C\xCF\x83"},              // final sigma too
      {"\xD0\x94\xD0\x9E\xD0\x9A", "\xD0\xB4\xD0\xBE\xD0\xBA"},  // ДОК
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign: shorter
      {"\xC8\xBA", "\xE2\xB1\xA5"},                              // Ⱥ: longer
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
      {"\xC4\xB0", "\xC4\xB0"},                                  // İ folds only in full
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, four bytes
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // stray bytes stay
      {"\xC0\x81"
       "A",
       "\xC0\x81"
       "a"},  // an overlong form
      {"\xED\xA0\x80"
       "A",
       "\xED\xA0\x80"
       "a"},                                     // a surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // past U+10FFFF
      {"LONG ENOUGH FOR TWO BLOCKS \xC3\x84 AND MORE",
       "long enough for two blocks \xC3\xA4 and more"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_text(c.text), c.folded) << c.text;
    EXPECT_EQ(folded_into(c.text, 0), c.folded) << c.text;
    EXPECT_EQ(folded_into(c.text, 16), c.folded) << c.text;
    EXPECT_TRUE(equal_folded(c.text, c.folded)) << c.text;
    EXPECT_TRUE(equal_folded(c.folded, c.text)) << c.text;
  }
  // From a place on only, where the folded end is shorter than the text it replaces.
  std::string tail =
      "\xC3\x89/\xE2\x84\xAA"
      "ELVIN";
  fold_in_place(tail, 2);
  EXPECT_EQ(tail, "\xC3\x89/kelvin");
  EXPECT_FALSE(equal_folded("caf\xC3\xA9", "cafe"));
  EXPECT_FALSE(equal_folded("abc", "abd"));
  EXPECT_FALSE(equal_folded("abc", "ab"));
  EXPECT_FALSE(equal_folded("\xC3\xA4", "\xC3\xA4x"));
}

// The encoder that folded text goes through, at the bounds of each length.
TEST(CaseFold, EncodesEachLengthOfUtf8AtItsBounds) {
  struct Case {
    char32_t c;
    const char* bytes;
  } const cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(c.c), c.bytes) << static_cast<std::uint32_t>(c.c);
}

// Every code point: the binary search agrees with a plain look through the runs, folding
// twice gives what folding once gave, and the text form agrees with the code point's and
// is never more than half as long again (the room that fold_into asks for). No letter
// with case lies past U+1FFFF.
TEST(CaseFold, EveryCodePointFoldsOnceAndForAll) {
  for (const FoldRun& run : kFoldRuns) EXPECT_LT(static_cast<std::uint32_t>(run.last), 0x20000u);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t want = c;
    for (const FoldRun& run : kFoldRuns) {
      if (c < 0x20000 && c >= run.first && c <= run.last && (c - run.first) % run.step == 0) {
        want = static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
      }
    }
    auto hex = [](char32_t v) { return static_cast<std::uint32_t>(v); };
    char32_t folded = fold_code_point(c);
    ASSERT_EQ(hex(folded), hex(want)) << std::hex << hex(c);
    ASSERT_EQ(hex(fold_code_point(folded)), hex(folded)) << std::hex << hex(c);
    ASSERT_EQ(fold_text(utf8(c)), utf8(folded)) << std::hex << hex(c);
    ASSERT_LE(2 * utf8(folded).size(), 3 * utf8(c).size()) << std::hex << hex(c);
  }
}

}  // namespace
