// Whole runs that copy and move, on the in-memory machine.
#include <cstring>

#include "actions/copy.h"
#include "actions/move.h"
#include "cli/run_fixture.h"
#include "dos/dos_stamp.h"

namespace {

class CopyRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    m.add_drive('D');
  }
  std::string transcript() const { return m.transcript.substr(m.transcript.find('\n') + 1); }
  // True when a temporary file of a copy is still on the drive.
  bool temp_left() const { return m.tree().find(".TMP") != std::string::npos; }
};

const char kOverwrite[] = "    Destination file exists: Overwrite ('Y', 'N' or A)bort)? ";

struct FailureCase {
  const char* about;
  void (*arrange)(MemoryMachine& m, FaultPlatform& faults);
  const char* report;  // what follows the question's answer
};

// Every failure of a copy over an old destination that the user agreed to overwrite:
// the report under the action line, the old destination as it was, no file left over.
TEST_F(CopyRunTest, AFailedCopyLeavesTheOldDestinationAndNoPartialFile) {
  const FailureCase cases[] = {
      {"the disk fills", [](MemoryMachine& mm, FaultPlatform&) { mm.disk_free = 50000; },
       "    Write error on d:\\f \n      : No space left on device\n\n"},
      {"a write fails",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_after_bytes("D:\\PW1.TMP", 40000, ERR_IO);
       },
       "    Write error on d:\\f \n      : Input/output error\n\n"},
      {"a read fails",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::read, "C:\\SRC\\F", ERR_IO);
       },
       "    Read error on c:\\src\\f\n      : Input/output error\n\n"},
      {"the source cannot be opened",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::open, "C:\\SRC\\F", ERR_ACCES);
       },
       "    Open error on source file: c:\\src\\f\n      : Permission denied\n\n"},
      {"the destination is read-only",
       [](MemoryMachine& mm, FaultPlatform&) {
         MemNode* dest = mm.find_node("D:\\F");
         ASSERT_NE(dest, nullptr);
         dest->attr |= ATTR_READONLY;
       },
       "    Open error on destination file: d:\\f\n      : Permission denied\n\n"},
      {"no file can be made beside the destination",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::create_temp, "D:\\", ERR_ROFS);
       },
       "    Open error on destination file: d:\\f\n      : Read-only file system\n\n"},
      {"the close reports lost data",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::close, "D:\\PW1.TMP", ERR_IO);
       },
       "    Write error on d:\\f \n      : Input/output error\n\n"},
      {"the complete copy cannot take the old one's place",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::place_temp, "D:\\F", ERR_ACCES);
       },
       "    Write error on d:\\f \n      : Permission denied\n\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.about);
    m = MemoryMachine();
    m.add_drive('D');
    m.add_file("C:\\SRC\\F", std::string(100000, 'n'));
    m.add_file("D:\\F", "old", ATTR_HIDDEN);
    c.arrange(m, faults());
    m.keys = {'y'};
    EXPECT_EQ(run_args({"C:\\SRC", "-cp", "D:\\"}), 1);
    EXPECT_EQ(transcript(),
              std::string("COPY: c:\\src\\f TO d:\\f\n") + kOverwrite + "Y\n" + c.report);
    MemNode* dest = m.find_node("D:\\F");
    MemNode* source = m.find_node("C:\\SRC\\F");
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(dest->data, "old");
    EXPECT_EQ(source->data, std::string(100000, 'n'));
    EXPECT_FALSE(temp_left()) << m.tree();
  }
}

// Where no new file can be made beside the destination, the old file itself is emptied
// and written over; a write that fails there leaves it short.
TEST_F(CopyRunTest, AnOverwriteWithoutRoomForANewFileWritesInPlace) {
  struct Case {
    const char* about;
    bool write_fails;
    const char* report;
    const char* left;
  };
  const Case cases[] = {
      {"written over", false, "", "new data"},
      {"a write fails", true, "    Write error on d:\\f \n      : Input/output error\n\n", "new "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    m = MemoryMachine();
    m.add_drive('D');
    m.add_file("C:\\SRC\\F", "new data");
    m.add_file("D:\\F", "a longer old text", ATTR_HIDDEN);
    FaultPlatform& f = faults();
    f.fail_on(FaultOp::create_temp, "D:\\", ERR_ACCES);
    if (c.write_fails) f.fail_after_bytes("D:\\F", 4, ERR_IO);
    m.keys = {'y'};
    EXPECT_EQ(run_args({"C:\\SRC", "-cp", "D:\\"}), c.write_fails ? 1 : 0);
    EXPECT_EQ(transcript(),
              std::string("COPY: c:\\src\\f TO d:\\f\n") + kOverwrite + "Y\n" + c.report);
    MemNode* dest = m.find_node("D:\\F");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->data, c.left);
    EXPECT_EQ(dest->attr, ATTR_HIDDEN);
    EXPECT_FALSE(temp_left());
  }
}

// Found by the walk fuzz target: a copy that replaced a file inside the walked tree was
// met by the walk later and acted on again (then by -rm, which no longer goes with a
// copy), losing the old file and the copy alike.
TEST_F(CopyRunTest, AFileThisRunPlacedIsNeverOfferedAgain) {
  m.add_file("C:\\T\\A.TXT", "new");
  m.add_file("C:\\T\\SUB\\A.TXT", "old");
  m.keys = {'y'};
  EXPECT_EQ(run_args({"C:\\T", "-cp", "C:\\T\\SUB", "-attr+", "h"}), 0);
  EXPECT_EQ(
      m.out,
      "ATTR_ON: c:\\t\\a.txt\nCOPY: c:\\t\\a.txt TO c:\\t\\sub\\a.txt\nATTR_ON: c:\\t\\sub\n");
  const MemNode* copy = m.find_node("C:\\T\\SUB\\A.TXT");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data, "new");
  EXPECT_EQ(copy->attr & ATTR_HIDDEN, 0);
}

TEST_F(CopyRunTest, AnOverwrittenFileKeepsItsAttributesAndANewOneGetsNone) {
  m.add_file("C:\\SRC\\A", "new a", ATTR_ARCHIVE | ATTR_SYSTEM);
  m.add_file("C:\\SRC\\B", "new b", ATTR_ARCHIVE | ATTR_READONLY);
  m.add_file("D:\\A", "a longer old text", ATTR_HIDDEN);
  m.keys = {'y'};
  EXPECT_EQ(run_args({"C:\\SRC", "-cp", "D:\\"}), 0);
  MemNode* a = m.find_node("D:\\A");
  MemNode* b = m.find_node("D:\\B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, "new a");
  EXPECT_EQ(a->attr, ATTR_HIDDEN);
  EXPECT_EQ(b->attr, 0);
}

// The date and time a copy gets: the source's with -cpo and for a move to another drive,
// otherwise the moment of the copy. With both asked for, the move step finds the file
// that the copy step of the same source placed, asks to overwrite it, and on yes copies
// again (the source's stamp only with -cpo) and removes the source.
struct StampCase {
  std::vector<std::string> args;
  std::vector<int> keys;
  const char* transcript;
  bool source_stays;
  bool source_stamp;
};

TEST_F(CopyRunTest, StampsOfCopiesAndMovesToAnotherDrive) {
  const DosDate date = pack_date(1985, 1, 2);
  const DosTime time = pack_time(3, 4, 6);
  const std::string line = "COPY: c:\\src\\f TO d:\\f\n";
  const std::string asked = std::string(kOverwrite) + "Y\n";
  const std::string declined = std::string(kOverwrite) + "N\n";
  const StampCase cases[] = {
      {{"-cp", "D:\\"}, {}, "COPY: c:\\src\\f TO d:\\f\n", true, false},
      {{"-cpo", "D:\\"}, {}, "COPY: c:\\src\\f TO d:\\f\n", true, true},
      {{"-mv", "D:\\"}, {}, "MOVE: c:\\src\\f TO d:\\f\n", false, true},
      // Both asked for, in either order: the copy step copies, the move step asks to
      // replace that copy.
      {{"-cp", "D:\\", "-mv", "D:\\"}, {'y'}, "%s%s%s", false, false},
      {{"-mv", "D:\\", "-cp", "D:\\"}, {'y'}, "%s%s%s", false, false},
      {{"-cpo", "D:\\", "-mv", "D:\\"}, {'y'}, "%s%s%s", false, true},
      {{"-cp", "D:\\", "-mv", "D:\\"}, {'n'}, "%s%s%s", true, false},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    m = MemoryMachine();
    m.add_drive('D');
    m.add_file("C:\\SRC\\F", "data", ATTR_ARCHIVE, date, time);
    m.keys.assign(c.keys.begin(), c.keys.end());
    std::vector<std::string> args = {"C:\\SRC"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run_args(args), 0);
    char want[512];
    const std::string& answer = c.keys == std::vector<int>{'n'} ? declined : asked;
    std::snprintf(want, sizeof want, c.transcript, line.c_str(), line.c_str(), answer.c_str());
    EXPECT_EQ(transcript(), want);
    EXPECT_EQ(m.find_node("C:\\SRC\\F") != nullptr, c.source_stays);
    MemNode* copy = m.find_node("D:\\F");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data, "data");
    EXPECT_EQ(copy->date == date && copy->time == time, c.source_stamp);
    EXPECT_FALSE(temp_left());
  }
}

// Within a drive too, the move of a file may replace the copy that the copy step made of
// that very file; a copy of another file of the same name stays (the twins' rule).
TEST_F(CopyRunTest, AMoveWithinADriveMayReplaceTheCopyOfItsOwnSource) {
  m.add_file("C:\\SRC\\F", "data");
  m.add_file("C:\\SRC\\SUB\\F", "other");
  m.add_dir("C:\\DST");
  m.keys = {'y'};
  EXPECT_EQ(run_args({"C:\\SRC", "-cp", "C:\\DST", "-mv", "C:\\DST"}), 1);
  EXPECT_EQ(transcript(),
            std::string("COPY: c:\\src\\f TO c:\\dst\\f\n"
                        "MOVE: c:\\src\\f TO c:\\dst\\f\n") +
                kOverwrite +
                "Y\n"
                "COPY: c:\\src\\sub\\f TO c:\\dst\\f\n"
                "    c:\\dst\\f  was placed by this run: c:\\src\\SUB\\F not copied\n"
                "MOVE: c:\\src\\sub\\f TO c:\\dst\\f\n"
                "    c:\\dst\\f  was placed by this run: c:\\src\\SUB\\F not moved\n");
  EXPECT_EQ(m.find_node("C:\\SRC\\F"), nullptr);
  MemNode* moved = m.find_node("C:\\DST\\F");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->data, "data");
  EXPECT_NE(m.find_node("C:\\SRC\\SUB\\F"), nullptr);
}

TEST_F(CopyRunTest, AMoveToAnotherDriveWhoseSourceStaysIsReported) {
  m.add_file("C:\\SRC\\F", "data", ATTR_ARCHIVE | ATTR_READONLY);
  EXPECT_EQ(run_args({"C:\\SRC", "-mv", "D:\\"}), 1);
  EXPECT_EQ(transcript(), "MOVE: c:\\src\\f TO d:\\f\n    FAILED: Permission denied\n");
  EXPECT_NE(m.find_node("C:\\SRC\\F"), nullptr);
  MemNode* copy = m.find_node("D:\\F");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data, "data");
}

struct MoveCase {
  const char* about;
  void (*arrange)(MemoryMachine& m, FaultPlatform& faults);
  std::vector<int> keys;
  const char* after_line;  // what follows the MOVE line
  const char* dest_data;   // null: no destination
  bool source_stays;
};

TEST_F(CopyRunTest, MovesWithinADrive) {
  const MoveCase cases[] = {
      {"a rename", [](MemoryMachine&, FaultPlatform&) {}, {}, "", "data", false},
      {"over an old file, yes",
       [](MemoryMachine& mm, FaultPlatform&) { mm.add_file("C:\\DST\\F", "old"); },
       {'y'},
       "%sY\n",
       "data",
       false},
      {"over an old file, no",
       [](MemoryMachine& mm, FaultPlatform&) { mm.add_file("C:\\DST\\F", "old"); },
       {'n'},
       "%sN\n",
       "old",
       true},
      {"over a read-only file: the rename fails",
       [](MemoryMachine& mm, FaultPlatform&) { mm.add_file("C:\\DST\\F", "old", ATTR_READONLY); },
       {'y'},
       "%sY\n    FAILED\n      : Permission denied\n\n",
       "old",
       true},
      // The old file is replaced by the rename itself: when that fails, it stays.
      {"over an old file, yes, the rename fails",
       [](MemoryMachine& mm, FaultPlatform& faults) {
         mm.add_file("C:\\DST\\F", "old");
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_ACCES);
       },
       {'y'},
       "%sY\n    FAILED\n      : Permission denied\n\n",
       "old",
       true},
      {"over an old file across host file systems onto a full disk: the old file stays",
       [](MemoryMachine& mm, FaultPlatform& faults) {
         mm.add_file("C:\\DST\\F", "old");
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_XDEV);
         mm.disk_free = 2;
       },
       {'y'},
       "%sY\n    Write error on c:\\dst\\f \n      : No space left on device\n\n",
       "old",
       true},
      {"the rename fails",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_ACCES);
       },
       {},
       "    FAILED\n      : Permission denied\n\n",
       nullptr,
       true},
      {"across host file systems: copied, the source removed",
       [](MemoryMachine&, FaultPlatform& faults) {
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_XDEV);
       },
       {},
       "",
       "data",
       false},
      {"across host file systems, a read-only source",
       [](MemoryMachine& mm, FaultPlatform& faults) {
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_XDEV);
         MemNode* source = mm.find_node("C:\\SRC\\F");
         ASSERT_NE(source, nullptr);
         source->attr |= ATTR_READONLY;
       },
       {},
       "",
       "data",
       false},
      {"across host file systems, a read-only source that cannot be removed",
       [](MemoryMachine& mm, FaultPlatform& faults) {
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_XDEV);
         faults.fail_on(FaultOp::remove, "C:\\SRC\\F", ERR_ACCES);
         MemNode* source = mm.find_node("C:\\SRC\\F");
         ASSERT_NE(source, nullptr);
         source->attr |= ATTR_READONLY | ATTR_SYSTEM;
       },
       {},
       "    FAILED: Permission denied\n",
       "data",
       true},
      {"across host file systems onto a full disk: the source stays",
       [](MemoryMachine& mm, FaultPlatform& faults) {
         faults.fail_on(FaultOp::rename, "C:\\SRC\\F", ERR_XDEV);
         mm.disk_free = 2;
       },
       {},
       "    Write error on c:\\dst\\f \n      : No space left on device\n\n",
       nullptr,
       true},
  };
  const DosDate date = pack_date(1985, 1, 2);
  const DosTime time = pack_time(3, 4, 6);
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.about);
    m = MemoryMachine();
    m.add_dir("C:\\DST");
    m.add_file("C:\\SRC\\F", "data", ATTR_ARCHIVE | ATTR_HIDDEN, date, time);
    c.arrange(m, faults());
    ASSERT_NE(m.find_node("C:\\SRC\\F"), nullptr);
    std::uint8_t attr = m.find_node("C:\\SRC\\F")->attr;
    m.keys.assign(c.keys.begin(), c.keys.end());
    // A failure reported makes the run's status 1; a question answered No does not.
    bool reported = std::strstr(c.after_line, "FAILED") != nullptr ||
                    std::strstr(c.after_line, " error ") != nullptr;
    EXPECT_EQ(run_args({"C:\\SRC", "-mv", "C:\\DST"}), reported ? 1 : 0);
    char after[256];
    std::snprintf(after, sizeof after, c.after_line, kOverwrite);
    EXPECT_EQ(transcript(), std::string("MOVE: c:\\src\\f TO c:\\dst\\f\n") + after);
    MemNode* source = m.find_node("C:\\SRC\\F");
    ASSERT_EQ(source != nullptr, c.source_stays);
    MemNode* dest = m.find_node("C:\\DST\\F");
    ASSERT_EQ(dest != nullptr, c.dest_data != nullptr) << m.tree();
    if (dest == nullptr) continue;
    EXPECT_EQ(dest->data, c.dest_data);
    if (!c.source_stays) {
      // What a rename keeps, also when the move had to copy.
      EXPECT_EQ(dest->date, date);
      EXPECT_EQ(dest->time, time);
      EXPECT_EQ(dest->attr, attr);
    } else {
      // A source that stays keeps every attribute it had.
      EXPECT_EQ(source->attr, attr);
    }
    EXPECT_FALSE(temp_left());
  }
}

TEST_F(CopyRunTest, NothingIsDoneOntoTheSourceItselfOrToACopyOfThisRun) {
  m.add_file("C:\\SRC\\F", "data");
  m.add_file("C:\\SRC\\SUB\\G", "g");
  // Flat into its own folder: every destination is its source.
  EXPECT_EQ(run_args({"C:\\SRC", "-cp", "C:\\SRC", "-nr"}), 0);
  EXPECT_EQ(transcript(), "");
  // Into a folder of the walked tree that exists: the copies that the walk meets there
  // later are not copied again.
  m.keys = {'y'};
  m.transcript.clear();
  EXPECT_EQ(run_args({"C:\\SRC", "-ct", "C:\\SRC\\SUB"}), 0);
  EXPECT_EQ(transcript(),
            "COPY: c:\\src\\f TO c:\\src\\sub\\f\n"
            "COPY: c:\\src\\sub\\g TO c:\\src\\sub\\sub\\g\n"
            "    Directory c:\\src\\sub\\sub does not exist.  Create it "
            "('Y', 'N' or A)bort)? Y\n");
  EXPECT_EQ(m.find_node("C:\\SRC\\SUB\\SUB\\F"), nullptr);
  MemNode* copy = m.find_node("C:\\SRC\\SUB\\SUB\\G");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data, "g");
}

}  // namespace
