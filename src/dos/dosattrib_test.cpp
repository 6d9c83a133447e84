// Samba's binary user.DOSATTRIB records of every version: read, and edited in place.
#include "dos/dosattrib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A record as Samba lays it out: text and NUL, padding to an even offset, the version
// twice, padding to a multiple of four, then the version's 32-bit words.
std::string record(const std::string& text, std::uint16_t version,
                   const std::vector<std::uint32_t>& words) {
  std::string r = text;
  r += '\0';
  if (r.size() % 2 != 0) r += '\0';
  for (int twice = 0; twice < 2; ++twice) {
    r += static_cast<char>(version & 0xFF);
    r += static_cast<char>(version >> 8);
  }
  while (r.size() % 4 != 0) r += '\0';
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) r += static_cast<char>((w >> (8 * i)) & 0xFF);
  }
  return r;
}

struct VersionCase {
  const char* what;
  std::uint16_t version;
  std::vector<std::uint32_t> words;  // the fields, with the attribute 0x30 (directory, archive)
  std::size_t attr_word;             // which word is the attribute
  int valid_word;                    // which word holds the valid flags, or -1
};

// Creation and change times, sizes and the other fields are distinct words, so that a
// field moved or overwritten shows.
const VersionCase kVersions[] = {
    // attrib, ea_size, size, alloc_size, create_time, change_time
    {"version 1",
     1,
     {0x30, 7, 0x11, 0x12, 0x21, 0x22, 0xc1eaa7e1, 0x01d5, 0xc4a49e, 0x01d6},
     0,
     -1},
    // flags, attrib, ea_size, size, alloc_size, create, change, write times, then a name
    {"version 2",
     2,
     {0x5, 0x30, 7, 0x11, 0x12, 0x21, 0x22, 0xc1eaa7e1, 0x01d5, 0xc4a49e, 0x01d6, 0x77, 0x78,
      0x00636261},
     1,
     -1},
    // valid flags, attrib, ea_size, size, alloc_size, create_time, change_time
    {"version 3",
     3,
     {0x11, 0x30, 7, 0x11, 0x12, 0x21, 0x22, 0xc1eaa7e1, 0x01d5, 0xc4a49e, 0x01d6},
     1,
     0},
    // valid flags, attrib, itime, create_time
    {"version 4", 4, {0x11, 0x30, 0x99, 0x01d4, 0xc1eaa7e1, 0x01d5}, 1, 0},
    // valid flags, attrib, create_time: what Samba 4.17 writes (24 bytes)
    {"version 5", 5, {0x11, 0x30, 0xc1eaa7e1, 0x01d5}, 1, 0},
    {"compatible form", 0xFFFF, {0x30}, 0, -1},
};

TEST(DosAttribRecord, ReadsTheAttributeOfEveryVersion) {
  for (const VersionCase& c : kVersions) {
    for (const char* text : {"", "0x30"}) {
      std::string r = record(text, c.version, c.words);
      EXPECT_EQ(parse_dosattrib(r.data(), r.size()), 0x30) << c.what << " text '" << text << "'";
    }
  }
}

TEST(DosAttribRecord, EditingChangesOnlyTheAttributeBitsOfEveryVersion) {
  for (const VersionCase& c : kVersions) {
    std::vector<std::uint32_t> words = c.words;
    words[c.attr_word] |= 0x800;  // a bit the DOS view does not keep (compressed) stays
    std::vector<std::uint32_t> want = words;
    want[c.attr_word] = 0x800 | 0x10 | 0x07;
    std::string r = record("", c.version, words);
    EXPECT_EQ(r.size() % 4, 0u);
    EXPECT_EQ(edit_dosattrib(r, 0x07), record("", c.version, want)) << c.what;
    EXPECT_EQ(parse_dosattrib(edit_dosattrib(r, 0x07).data(), r.size()), 0x17) << c.what;
  }
}

TEST(DosAttribRecord, EditingMarksTheAttributeValid) {
  // Version 5 with only the creation time valid: the attribute becomes valid too.
  std::string r = record("", 5, {0x10, 0, 0xc1eaa7e1, 0x01d5});
  EXPECT_EQ(parse_dosattrib(r.data(), r.size()), -1);
  EXPECT_EQ(edit_dosattrib(r, 0x22), record("", 5, {0x11, 0x22, 0xc1eaa7e1, 0x01d5}));
}

TEST(DosAttribRecord, EditingRewritesTheTextInFrontOfARecord) {
  // Samba's older records begin with the attribute as text; when the text grows or
  // shrinks, the fields after it move by whole words.
  struct {
    const char* before;
    int attr;
    const char* after;
  } cases[] = {
      {"0x20", 0x21, "0x21"},  // same length
      {"0x7", 0x27, "0x27"},   // one digit more: the record grows by a word
      {"0x27", 0x1, "0x1"},    // one digit less
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> tail = {0x11, 0, 7, 0x11, 0x12, 0x21, 0x22, 0xc1eaa7e1, 0x01d5};
    std::vector<std::uint32_t> want = tail;
    tail[1] = static_cast<std::uint32_t>(parse_dosattrib(c.before, 4));
    want[1] = static_cast<std::uint32_t>(c.attr);
    std::string edited = edit_dosattrib(record(c.before, 3, tail), c.attr);
    EXPECT_EQ(edited, record(c.after, 3, want)) << c.before;
    EXPECT_EQ(parse_dosattrib(edited.data(), edited.size()), c.attr) << c.before;
  }
}

TEST(DosAttribRecord, WhatIsNoRecordIsWrittenAsText) {
  struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"nothing stored", ""},
      {"Wine's text", "0x22"},
      {"text ended by a NUL", std::string("0x22\0", 5)},
      {"unknown version", record("", 6, {0x11, 0x30, 1, 2})},
      {"versions that differ", std::string("\0\0\5\0\4\0\0\0\1\0\0\0\x30\0\0\0", 16)},
      {"cut short before the attribute", record("", 5, {0x11}).substr(0, 14)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_dosattrib(c.stored, 0x33), "0x23") << c.what;
  }
}

TEST(DosAttrib, ReadsBothStoredForms) {
  EXPECT_EQ(parse_dosattrib("0x22", 4), 0x22);
  EXPECT_EQ(parse_dosattrib("0x2\0junk", 8), 0x02);
  EXPECT_EQ(parse_dosattrib("0X21", 4), 0x21);
  EXPECT_EQ(parse_dosattrib("0x", 2), -1);
  EXPECT_EQ(parse_dosattrib("22", 2), -1);
  EXPECT_EQ(parse_dosattrib("0xzz", 4), -1);
  // Samba's binary record: version 4, valid flags 0x1 at byte 8, attribute at byte 12.
  const char v4[20] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x26, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(parse_dosattrib(v4, sizeof v4), 0x26);
  const char no_attr[16] = {0, 0, 5, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0x26, 0, 0, 0};
  EXPECT_EQ(parse_dosattrib(no_attr, sizeof no_attr), -1);
  EXPECT_EQ(format_dosattrib(0x33), "0x23");
  EXPECT_EQ(format_dosattrib(0x00), "0x0");
}

}  // namespace
