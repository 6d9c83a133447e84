/*
 * Drives the readers of attribute letters, directory references and file references through whole
 * option lists, which the fixture parses into its one config. That config lasts through a test, so
 * a second parse meets the slots that the first one filled.
 */
#include "cli/references.h"

#include "cli/run_fixture.h"

namespace {

class ReferencesTest : public RunTest {};

TEST_F(ReferencesTest, AttributeMasks) {
  // Letters combine by OR in either case: H (0x02) and R (0x01) give 0x03, and a repeated a stays
  // 0x20.
  parse({"-attr", "HR", "-^attr", "hs", "-attr+", "advshr", "-attr-", "aa"});
  EXPECT_EQ(config.attr_required.mask, 0x03);
  EXPECT_EQ(config.attr_forbidden.mask, 0x06);
  EXPECT_EQ(config.attr_to_set.mask, 0x3F);
  EXPECT_EQ(config.attr_to_clear.mask, 0x20);
  EXPECT_TRUE(config.attr_required.is_set && config.attr_to_clear.is_set);
}

TEST_F(ReferencesTest, FileReferenceIsLookedUpAtOnce) {
  m.add_file("C:\\OLD.TXT", "12", ATTR_ARCHIVE, 0x1000, 0x0100);
  m.add_file("C:\\NEW.TXT", "345", ATTR_HIDDEN | ATTR_SYSTEM, 0x2000, 0x0200);
  m.add_file("C:\\A.BAK", "", ATTR_ARCHIVE, 0x1111, 0x0111);
  m.add_file("C:\\B.BAK", "", ATTR_ARCHIVE, 0x2222, 0x0222);
  m.add_dir("C:\\DIR");
  // The second -gt replaces the first, and the wildcard settles on A.BAK, dated 0x1111, not on
  // B.BAK.
  EXPECT_EQ(parse({"-gt", "old.txt", "-gt", "NEW.TXT", "-lt", "*.bak"}), -1);
  ASSERT_TRUE(config.ref_gt);
  EXPECT_EQ(config.ref_gt->path, "c:\\new.txt");
  EXPECT_EQ(config.ref_gt->attr, ATTR_HIDDEN | ATTR_SYSTEM);
  EXPECT_EQ(config.ref_gt->date, 0x2000);
  EXPECT_EQ(config.ref_gt->time, 0x0200);
  EXPECT_EQ(config.ref_gt->size, 3u);
  EXPECT_EQ(config.ref_lt->date, 0x1111);
  EXPECT_EQ(parse({"-lt", "dir"}), 1);
  EXPECT_EQ(m.err, "PROG: \"-lt\" - dir    : No such file or directory\n\n");
}

TEST_F(ReferencesTest, DirectoryReferenceNeedNotExist) {
  m.add_drive('D');
  // Q is not added as a drive, yet the parse still returns.
  EXPECT_EQ(parse({"-exist", "D:\\BACKUP", "-comp", "d:\\", "-^exist", "Q:X"}), -1);
  EXPECT_EQ(*config.exist_dir, "d:\\backup");
  EXPECT_EQ(*config.comp_dir, "d:");
  EXPECT_EQ(*config.not_exist_dir, "q:\\");
}

TEST_F(ReferencesTest, NoMemoryLeavesTheSlotEmpty) {
  m.add_file("C:\\REF");
  parse({"-exist", "a", "-ge", "ref"});
  ASSERT_TRUE(config.exist_dir && config.ref_ge);
  // Leaves no room beyond what is already in use. The slots filled above must then come out empty,
  // not keep their old values.
  m.heap_budget = m.heap_used;
  EXPECT_EQ(parse({"-exist", "b", "-ge", "ref"}), -1);
  EXPECT_FALSE(config.exist_dir);
  EXPECT_FALSE(config.ref_ge);
  EXPECT_EQ(m.err,
            "PROG: - Insufficient memory for \"-exist\".    : Not enough memory\n\n"
            "PROG: - Insufficient memory for \"-ge\" reference.    : Not enough memory\n\n");
}

}  // namespace
