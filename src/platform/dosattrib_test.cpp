/*
 * Checks that the attribute decoder takes text and binary values and refuses malformed ones, and
 * that the encoder writes just the bits it keeps.
 */
#include "platform/dosattrib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DosAttrib, ReadsBothStoredForms) {
  EXPECT_EQ(parse_dosattrib("0x22", 4), 0x22);
  // The length covers the bytes after the NUL too, so this shows that the digits end at the NUL.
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
  // 0x33 & 0x27 is 0x23: bit 0x10 is not written.
  EXPECT_EQ(format_dosattrib(0x33), "0x23");
  EXPECT_EQ(format_dosattrib(0x00), "0x0");
}

}  // namespace
