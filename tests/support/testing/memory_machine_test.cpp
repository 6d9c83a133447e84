// The in-memory machine's own abilities that other tests lean on: searches that give
// only what was asked for, injected faults, its printed tree and its clock.
#include "testing/memory_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dos/dos_stamp.h"
#include "testing/fault_platform.h"

namespace {

TEST(MemoryMachine, ASearchWithoutDetailsGivesNamesAndKindsOnly) {
  MemoryMachine m;
  m.add_file("C:\\SRC\\MAIN.C", "int x;", ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY,
             pack_date(1991, 2, 3), pack_time(4, 5, 6));
  m.add_dir("C:\\SRC\\LIB");
  sys_use(&m);
  struct Case {
    const char* pattern;
    FindWanted wanted;
    bool sized;       // size and stamp come
    bool attributed;  // the attribute byte comes
  };
  const Case cases[] = {
      {"c:\\src\\*.*", {false, false}, false, false},
      {"c:\\src\\*.*", {true, false}, true, false},
      {"c:\\src\\*.*", {false, true}, false, true},
      {"c:\\src\\*.*", {true, true}, true, true},
      {"c:\\src\\main.c", {false, false}, true, false},  // one named entry gives its details
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.wanted.details ? " with details" : "") +
                 (c.wanted.attributes ? " with attributes" : ""));
    FindRecord rec;
    ASSERT_EQ(sys_find_first(c.pattern, FIND_ALL, rec, c.wanted), 0);
    while (rec.name != "MAIN.C") ASSERT_EQ(sys_find_next(rec), 0);
    EXPECT_EQ(rec.size, c.sized ? 6u : 0u);
    EXPECT_EQ(rec.date, c.sized ? pack_date(1991, 2, 3) : 0);
    EXPECT_EQ(rec.time, c.sized ? pack_time(4, 5, 6) : 0);
    EXPECT_EQ(rec.attr, c.attributed ? ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY : 0);
  }
  // A directory keeps its kind.
  FindRecord rec;
  ASSERT_EQ(sys_find_first("c:\\src\\l*", FIND_ALL, rec, FindWanted{false}), 0);
  EXPECT_EQ(rec.attr, ATTR_DIRECTORY);
}

// Planned on a wrapper over the machine, a bound on one path's writes stops them there;
// the machine's own full disk gives the same short count.
TEST(MemoryMachine, WritesFailAfterTheBytesAPathMayTake) {
  struct Case {
    int error;
    long first, second;  // results of writing 10 bytes, then 1 more
  };
  const Case cases[] = {{ERR_NOSPC, 4, 0}, {ERR_IO, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(sys_error_text(c.error));
    MemoryMachine m;
    FaultPlatform faults(m);
    sys_use(&faults);
    // A new file is written under its name meanwhile.
    faults.fail_after_bytes("c:\\pw1.tmp", 4, c.error);
    int root = sys_open_dir(BY_PATH, "C:\\");
    TempFile first, second;
    ASSERT_GE(sys_create_temp(root, "new", -1, first), 0);
    EXPECT_EQ(sys_write(first.handle, "0123456789", 10), c.first);
    EXPECT_EQ(sys_error, c.error);
    EXPECT_EQ(sys_write(first.handle, "x", 1), c.second);
    EXPECT_EQ(sys_error, c.error);
    ASSERT_NE(m.find_node("c:\\pw1.tmp"), nullptr);
    EXPECT_EQ(m.find_node("c:\\pw1.tmp")->data, "0123");
    // Other files take what they are given, up to the room left on the disk.
    m.disk_free = 6;
    ASSERT_GE(sys_create_temp(root, "new", -1, second), 0);
    EXPECT_EQ(sys_write(second.handle, "0123", 4), 4);
    EXPECT_EQ(sys_error, ERR_NONE);
    EXPECT_EQ(sys_write(second.handle, "456789", 6), 2);
    EXPECT_EQ(sys_error, ERR_NOSPC);
    ASSERT_NE(m.find_node("c:\\pw2.tmp"), nullptr);
    EXPECT_EQ(m.find_node("c:\\pw2.tmp")->data, "012345");
    sys_discard_temp(first);
    sys_discard_temp(second);
    sys_close_dir(root);
  }
}

// Faults planned on the wrapper over the machine stop the operations that reach an entry
// through a directory handle: matched by the entry's full path, they fail with the
// planned error and change nothing.
TEST(MemoryMachine, FaultsReachHandleOperationsByTheEntrysFullPath) {
  struct Case {
    FaultOp op;
    const char* path;
    std::function<int(int dir)> call;  // through the handle of c:\src\sub
  };
  const Case cases[] = {
      {FaultOp::remove, "C:\\SRC\\SUB\\F", [](int d) { return sys_delete(d, "F"); }},
      {FaultOp::rename, "c:\\src\\sub\\f",
       [](int d) {
         FileId moved;
         return sys_rename(d, "F", BY_PATH, "c:\\g", moved);
       }},
      {FaultOp::set_attr, "c:\\src\\sub\\f", [](int d) { return sys_set_attr(d, "F", 0); }},
      {FaultOp::set_attr, "c:\\src\\sub\\f", [](int d) { return sys_make_writable(d, "F"); }},
      {FaultOp::open, "c:\\src\\sub\\f", [](int d) { return sys_open(d, "F"); }},
      {FaultOp::mkdir, "c:\\src\\sub\\new", [](int d) { return sys_mkdir(d, "NEW"); }},
      {FaultOp::create_temp, "c:\\src\\sub",
       [](int d) {
         TempFile temp;
         return sys_create_temp(d, "new", -1, temp);
       }},
      {FaultOp::rmdir, "c:\\src\\sub\\empty", [](int d) { return sys_rmdir(d, "EMPTY"); }},
      {FaultOp::open_dir, "c:\\src\\sub\\empty", [](int d) { return sys_open_dir(d, "EMPTY"); }},
      {FaultOp::find, "c:\\src\\sub",
       [](int d) {
         FindRecord rec;
         return sys_find_first(d, "*.*", FIND_ALL, rec);
       }},
      {FaultOp::read, "c:\\src\\sub\\f",
       [](int d) {
         char buffer[4];
         int h = sys_open(d, "F");
         long n = sys_read(h, buffer, sizeof buffer);
         int saved = sys_error;
         sys_close(h);
         sys_error = saved;
         return static_cast<int>(n);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MemoryMachine m;
    m.add_file("C:\\SRC\\SUB\\F", "data", ATTR_ARCHIVE | ATTR_READONLY);
    m.add_dir("C:\\SRC\\SUB\\EMPTY");
    FaultPlatform faults(m);
    faults.fail_on(c.op, c.path, ERR_IO);
    sys_use(&faults);
    int src = sys_open_dir(BY_PATH, "c:\\SRC");
    int sub = sys_open_dir(src, "SUB");
    ASSERT_GE(sub, 0);
    std::string before = m.tree();
    EXPECT_EQ(c.call(sub), -1);
    EXPECT_EQ(sys_error, ERR_IO);
    EXPECT_EQ(m.tree(), before);
    // The next entry of the same directory is not faulted.
    EXPECT_EQ(sys_set_attr(sub, "EMPTY", ATTR_DIRECTORY | ATTR_HIDDEN), 0);
  }
}

TEST(MemoryMachine, TreePrintsEveryEntryByDepth) {
  MemoryMachine m;
  m.add_drive('D', "BACKUP");
  m.add_file("C:\\SRC\\MAIN.C", "int x;");
  m.add_file("C:\\README", "", ATTR_READONLY);
  EXPECT_EQ(m.tree(),
            "C:\n"
            "  SRC attr=0x10 size=0\n"
            "    MAIN.C attr=0x20 size=6\n"
            "  README attr=0x01 size=0\n"
            "D:\n"
            "  BACKUP attr=0x08 size=0\n");
}

TEST(MemoryMachine, TheClockTicksAtEveryStampItGives) {
  struct Case {
    int year, month, day, hour, minute, second, tick;
    DosDate next_date;
    DosTime next_time;
  };
  const Case cases[] = {
      {1990, 6, 13, 12, 0, 0, 0, pack_date(1990, 6, 13), pack_time(12, 0, 0)},
      {1990, 6, 13, 12, 0, 30, 40, pack_date(1990, 6, 13), pack_time(12, 1, 10)},
      {1990, 6, 13, 23, 59, 50, 20, pack_date(1990, 6, 14), pack_time(0, 0, 10)},
      {1990, 12, 31, 23, 59, 58, 2, pack_date(1991, 1, 1), pack_time(0, 0, 0)},
      {1992, 2, 28, 23, 0, 0, 3600, pack_date(1992, 2, 29), pack_time(0, 0, 0)},
      {1991, 2, 28, 23, 0, 0, 3600, pack_date(1991, 3, 1), pack_time(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.second << " +" << c.tick);
    MemoryMachine m;
    m.year = c.year, m.month = c.month, m.day = c.day;
    m.hour = c.hour, m.minute = c.minute, m.second = c.second;
    m.tick_seconds = c.tick;
    sys_use(&m);
    ASSERT_EQ(sys_mkdir("c:\\first"), 0);
    ASSERT_EQ(sys_mkdir("c:\\second"), 0);
    const MemNode* first = m.find_node("c:\\first");
    const MemNode* second = m.find_node("c:\\second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->date, pack_date(c.year, c.month, c.day));
    EXPECT_EQ(first->time, pack_time(c.hour, c.minute, c.second));
    EXPECT_EQ(second->date, c.next_date);
    EXPECT_EQ(second->time, c.next_time);
  }
}

// Found by the walk fuzz target: a copy committed over a file whose name is not in upper
// case took the name in upper case, so the old file looked removed rather than replaced.
TEST(MemoryMachine, ACommitOverAFileKeepsItsName) {
  MemoryMachine m;
  sys_use(&m);
  m.add_file("C:\\T\\SUB\\X", "old");
  ASSERT_NE(m.find_node("c:\\t\\sub\\x"), nullptr);
  m.find_node("c:\\t\\sub\\x")->name = "Xn";
  int dir = sys_open_dir(BY_PATH, "c:\\t\\sub");
  TempFile temp;
  ASSERT_GE(sys_create_temp(dir, "Xn", -1, temp), 0);
  sys_write(temp.handle, "new", 3);
  ASSERT_EQ(sys_take_place_of(temp), 0);
  FileId placed;
  ASSERT_EQ(sys_place_temp(temp, placed), 0);
  sys_close_dir(dir);
  MemNode* node = m.find_node("c:\\t\\sub\\xn");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name, "Xn");
  EXPECT_EQ(node->data, "new");
}

}  // namespace
