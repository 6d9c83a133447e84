// The platform services the program asks of its host, in parts by concern: directories
// (drives, current directories, searches), entries, open files, the console, processes,
// and the machine's clock and memory. The program calls the sys_ operations; a platform
// implements each part's interface, an operation for each sys_ operation of that part.
//
// Every operation states its result below. Unless said otherwise an operation gives
// 0 for success and -1 for failure, and sets `sys_error`: 0 when it succeeded, the
// reason when it failed. Paths are DOS paths (drive, backslashes, any case); the
// implementation maps them onto the host. The operations that give an entry a new name
// (sys_mkdir, sys_rename, sys_rename_over, sys_create_temp and sys_copy_link) fail with
// ERR_BADNAME, on every host, when that name is one that Windows would not make
// (windows_makes_name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/dos_types.h"
#include "dos/errors.h"
#include "dos/quoting.h"

// Search state of one directory search; each search owns its own, so searches nest.
struct FindState {
  virtual ~FindState() = default;
};

// What a directory search gives for one entry.
struct FindRecord {
  std::unique_ptr<FindState> state;
  std::uint8_t attr = 0;
  DosTime time = 0;
  DosDate date = 0;
  std::uint64_t size = 0;  // bytes; host files may pass 4 GiB
  std::string name;        // the entry's name as the file system spells it
  // Host names that the DOS view cannot show, passed over by the search since it began.
  std::size_t unshowable = 0;
};

// One entry of a directory as sys_read_dir gives it: what a search gives for it, its name
// held in the listing's text.
struct DirRecord {
  std::uint32_t name_at = 0;  // where the name begins in DirListing::names
  std::uint32_t name_size = 0;
  std::uint8_t attr = 0;
  DosTime time = 0;
  DosDate date = 0;
  std::uint64_t size = 0;
  // The entry's file number (FileId::number) where the directory read gives it at no
  // cost, on the device of its directory; 0 where it does not.
  std::uint64_t file_number = 0;
};

// Entries of one directory in directory order, as sys_read_dir appends them part by part.
// Cleared and filled again, it keeps its storage: reading a directory allocates nothing
// per entry.
struct DirListing {
  std::vector<DirRecord> records;
  std::string names;           // every name, each followed by a '\0'
  std::size_t unshowable = 0;  // host names that the DOS view cannot show, passed over
  // Where a read through the directory search stands between two parts.
  FindRecord search;

  void clear() {
    records.clear();
    names.clear();
    unshowable = 0;
  }
  // Appends an entry named `name`; `rec` gives the rest.
  void add(std::string_view name, DirRecord rec) {
    rec.name_at = static_cast<std::uint32_t>(names.size());
    rec.name_size = static_cast<std::uint32_t>(name.size());
    names.append(name);
    names.push_back('\0');
    records.push_back(rec);
  }
  std::string_view name(const DirRecord& rec) const {
    return std::string_view(names.data() + rec.name_at, rec.name_size);
  }
};

// A run of the directory search that fills only what a caller reads. Names and
// kinds (directory or not) come with every search; size, date and time only with
// `details` on, and date and time only with `stamps` on too; the full attribute byte
// (read-only, and hidden, system and archive as stored) only with `attributes` on. A
// search for one named entry gives its details.
struct FindWanted {
  bool details = true;
  bool attributes = false;
  bool stamps = true;
  // The unfinished copies of runs that have ended (a temporary file that a killed run
  // left, which the host knows by more than its name), met on the way, are removed.
  bool clear_left_temps = false;
};

// Where an operation finds its entry. A directory handle that open_dir gave, with the
// entry's name as the host spells it: the entry is reached in that very directory and
// never through a symbolic link, whatever happened to the paths above it since. Or
// BY_PATH, with a DOS path (drive, backslashes, any case) resolved as the user typed it;
// such a path may pass through links, and a last component holding '*' or '?' names no
// entry (ERR_NOENT).
constexpr int BY_PATH = -1;

// What tells two names of one file apart from two files: the host's device and file
// number (on Windows the volume serial and file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileId&) const = default;
};

// What tells one state of a file from another: its identity, its size, and the times of
// its last write and of its last change (data or metadata), to the nanosecond where the
// host keeps them. A file written, truncated, renamed over or given other attributes
// since has another version.
struct FileVersion {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;
  std::int64_t change_time = 0;
  bool operator==(const FileVersion&) const = default;
};

// ---- Directories: drives, current directories, directory handles and searches.

class Directories {
 public:
  virtual ~Directories() = default;
  virtual int get_drive() = 0;
  virtual int get_cwd(int drive, std::string& out) = 0;
  virtual int chdir(const std::string& path) = 0;
  virtual int open_dir(int dir, const std::string& name) = 0;
  virtual int close_dir(int handle) = 0;
  virtual int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                         FindWanted wanted) = 0;
  virtual int find_next(FindRecord& rec) = 0;
  // sys_read_dir with `first`, sys_read_dir_next without. By default through find_first
  // and find_next, on one thread only.
  virtual int read_dir(int dir, FindWanted wanted, bool first, DirListing& out);
  virtual int reader_threads() { return 1; }
  // For platforms whose reader_threads is above 1.
  virtual void reader_begins() {}
  virtual int reader_token() { return 0; }
  virtual int adopt_dir(int owner, int dir);
  // By default a bound no run comes near.
  virtual int handles_allowed() { return 1 << 20; }
  // By default drives are not host folders: false.
  virtual bool host_path_elsewhere(int drive, const std::string& host_path, std::string& root);
};

// The current drive, 0 for A.
int sys_get_drive();
// The current directory of a drive (0 the current drive, 1 A, 2 B, ...): without the
// drive and leading backslash, empty at the root, spelled as the host spells it. Fails
// with ERR_NODRIVE for a drive that does not exist.
int sys_get_cwd(int drive, std::string& out);
// Changes the current directory of the drive that the path names.
int sys_chdir(const std::string& path);

// A handle of a directory, for searching it and for reaching its entries; -1 when it
// cannot be opened: ERR_NOENT when it is missing, ERR_NOTDIR when it is no directory
// (also a symbolic link met by its handle and name), the host's reason when it exists
// and cannot be read. In the directory of a handle, ".." gives the directory that holds
// it now (for a walk that let a level go and reaches it again, checked by identity).
// Each handle is closed with sys_close_dir.
int sys_open_dir(int dir, const std::string& name);
int sys_close_dir(int handle);

// The entries of a directory search, in directory order: in the directory `dir` with
// `pattern` a last component only, or BY_PATH with `pattern` a DOS path whose last
// component is the pattern. The pattern may hold '?' (one character, or none at the end
// of the name or extension) and '*' (the rest of it); "*.*" finds every entry. `mask`
// chooses the kinds beyond plain files: hidden, system, directory and volume label
// entries are found only when their bits are in the mask. Mask 255 also gives "." and
// ".." of a subdirectory, always first. No match, a missing path and the end of the
// entries all fail with ERR_NOENT; a directory that exists and cannot be read fails with
// the host's reason.
int sys_find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                   FindWanted wanted = {});
int sys_find_first(const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                   FindWanted wanted = {});
int sys_find_next(FindRecord& rec);

// Reads the directory open as handle `dir` in parts, and appends each part to `out`: its
// files and subdirectories in directory order, without "." and ".." and volume labels,
// each with the fields that `wanted` asks for, as a search of the directory gives them,
// and adds to `out.unshowable` the host names it passed over because the DOS view cannot
// show them. sys_read_dir reads the first part, from the directory's first entry (on a
// handle that no read has left part-way), and sys_read_dir_next each next one. 1 when
// the read goes on (the next part may hold more), 0 when it has come to the directory's
// end; either way the part's entries, if any, are in `out`. -1 with the host's reason
// when the directory could not be read (what earlier parts gave stays in `out`). A part
// holds at most a few thousand entries, so a directory of any size is read in bounded
// memory. An entry removed between parts is never given again; whether one made between
// parts is given is not said. The temporary files of unfinished copies (sys_create_temp)
// are given by neither, and not counted among the names passed over.
int sys_read_dir(int dir, FindWanted wanted, DirListing& out);
int sys_read_dir_next(int dir, FindWanted wanted, DirListing& out);
// Reads the whole directory into `out` (emptied first), part by part: 0 when it was read
// to its end, -1 as a part gives it.
int read_whole_dir(int dir, FindWanted wanted, DirListing& out);
// How many threads may walk directories at once, each through its own handles: opening
// a directory in the directory of a handle (never BY_PATH), reading it (sys_read_dir,
// sys_read_dir_next) and closing it, and removing what it holds through it (sys_delete,
// sys_make_writable and sys_rmdir by handle), while the thread that walks the start path
// may also change the current directory; and copying into a new file in a directory that
// stays open meanwhile: sys_create_temp, sys_copy_data, sys_read, sys_write,
// sys_copy_stamp, sys_place_temp, sys_discard_temp and sys_close of the files involved.
// 1 when only one thread may use the platform, or when it may keep too few handles open
// for several (on POSIX, fewer than 1,024 descriptors). On POSIX the value of
// PATHWREN_THREADS when it is a number from 1 to 64, otherwise the host's processors, at
// most 12.
int sys_reader_threads();
// A thread that walks directories besides the walking one calls sys_reader_begins before
// anything else. From then on its handles may be its own: a handle that another thread
// opened (named by that thread's sys_reader_token) is used here through a handle of its
// own to the same directory, which sys_adopt_dir gives and the caller closes with
// sys_close_dir; the other thread's handle must stay open until that call has returned.
void sys_reader_begins();
int sys_reader_token();
int sys_adopt_dir(int owner, int dir);
// How many handles (directories and files together) the program may hold open at once:
// on POSIX the limit of open files; a large number where the host sets no small bound.
// A walk keeps its directories open within a share of it.
int sys_handles_allowed();
// For a path typed from the host's root ("/etc") that is missing on `drive` (0 for A):
// true, with `root` the host folder that is the drive's root, when drives are host
// folders, that drive's root is not the host's root, and `host_path` names an existing
// entry of the host. False otherwise (also where drives are the system's own). Leaves
// sys_error as it was.
bool sys_host_path_elsewhere(int drive, const std::string& host_path, std::string& root);

// ---- Entries: made, removed, renamed, changed and told apart, each by its path or by a
// directory handle and its name.

class Entries {
 public:
  virtual ~Entries() = default;
  virtual int mkdir(int dir, const std::string& name, int like, int up) = 0;
  virtual int rmdir(int dir, const std::string& name) = 0;
  virtual int remove(int dir, const std::string& name) = 0;  // sys_delete
  virtual bool exists(const std::string& path) = 0;
  virtual int rename(int dir, const std::string& name, int to_dir, const std::string& to,
                     FileId& moved) = 0;
  virtual int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                          FileId& moved) = 0;
  virtual int set_attr(int dir, const std::string& name, std::uint8_t attr) = 0;
  virtual int make_writable(int dir, const std::string& name) = 0;
  virtual int file_id(int dir, const std::string& name, FileId& id) = 0;
};

// Makes a directory, `name` in the directory of a handle (never through a link: a link
// of that name is in the way) or a DOS path; fails with ERR_EXIST when the name exists.
// With `like`, a directory handle, the new directory takes the host permission bits of
// the directory `up` levels above that of `like` (0: that one), less the umask and with
// the owner's read, write and search permission always; without (-1) the host's own.
int sys_mkdir(int dir, const std::string& name, int like = -1, int up = 0);
int sys_mkdir(const std::string& path);
// Removes an empty directory (never following a link); fails on a drive's root (ERR_ACCES),
// on the current directory of any drive (ERR_BUSY) and on one that is not empty.
int sys_rmdir(int dir, const std::string& name);
// Deletes a file, or removes a symbolic link itself; fails with ERR_ACCES on a read-only
// file and on a directory.
int sys_delete(int dir, const std::string& name);
int sys_delete(const std::string& path);
// True when the path names an existing entry. Leaves sys_error as it was.
bool sys_exists(const std::string& path);
// Renames a file within one drive to `to`: a name in the directory of the handle
// `to_dir` (reached as that handle is), or with BY_PATH a DOS path. ERR_XDEV across
// drives, and across host file systems on one drive; never replaces: fails with
// ERR_EXIST when `to` exists already. A directory is never renamed (ERR_ISDIR): what the
// program moves is files. `moved` gets the identity of what was moved (a symbolic link
// itself, not its target).
int sys_rename(int dir, const std::string& name, int to_dir, const std::string& to, FileId& moved);
// The same, over a file at `to` that the user agreed to overwrite: it is replaced in the
// same step, so it stays as it was when the rename fails. ERR_ACCES when `to` is a
// read-only file or a directory; ERR_LOOP when it is a symbolic link, which is never
// replaced.
int sys_rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                    FileId& moved);
// Sets the read-only, hidden, system and archive bits to those of `attr`; fails with
// ERR_NOTSUP on a symbolic link, and where a read-only, hidden or system bit asked for
// does not stay (a file system that keeps none for the entry, as Wine for a folder's
// read-only).
int sys_set_attr(int dir, const std::string& name, std::uint8_t attr);
// Clears the read-only bit and keeps the others.
int sys_make_writable(int dir, const std::string& name);
// The identity of an existing entry, following a link as opening it would; the name "."
// with a directory handle gives that directory's own.
int sys_file_id(int dir, const std::string& name, FileId& id);
// True when both paths name one existing file, however they are spelled. Leaves
// sys_error as it was.
bool sys_same_file(const std::string& a, const std::string& b);
// The identity of the directory open as `dir` (sys_file_id of "."): true when it could be
// told. Leaves sys_error as it was.
bool dir_identity(int dir, FileId& id);

// ---- Files: open files read, new files written and put in place, stamps.

// A new file being written, which no name shows as a user's file until it is placed.
struct TempFile {
  int handle = -1;  // open for writing, -1 when there is none
  // The platform's own record of it; callers leave it alone.
  int dir = -1;             // the directory it goes in
  std::string target;       // the name it is to take there
  std::string name;         // the name it has meanwhile, empty while it has none
  bool replaces = false;    // it is to take the place of an existing file
  bool in_place = false;    // it is the existing file itself, written over
  bool mode_later = false;  // `mode` is to be given when it is placed
  std::uint32_t mode = 0;   // host permission bits
  int lock = -1;            // what keeps it known as a live run's own while it is named
  int slot = -1;            // where an interruption finds it while it is named
  // Set by the caller before sys_place_temp: the file's data reaches the disk before it
  // takes its name, and the name before sys_place_temp returns (a move removes its source
  // only then).
  bool durable = false;
};

class Files {
 public:
  virtual ~Files() = default;
  virtual int open(int dir, const std::string& name, std::uint64_t& size) = 0;
  virtual long read(int handle, char* buffer, std::size_t size) = 0;
  virtual long write(int handle, const char* data, std::size_t size) = 0;
  virtual int close(int handle) = 0;
  virtual int copy_stamp(int from, int to) = 0;
  virtual int open_file_version(int handle, FileVersion& version) = 0;
  virtual int file_version(int dir, const std::string& name, FileVersion& version) = 0;
  // By default there is no copy in the kernel: ERR_NOTSUP.
  virtual long copy_data(int from, int to, std::size_t size);
  virtual int create_temp(int dir, const std::string& name, int like, TempFile& temp) = 0;
  virtual int take_place_of(TempFile& temp) = 0;
  virtual int copy_attributes(int dir, const std::string& name, TempFile& temp) = 0;
  virtual int place_temp(TempFile& temp, FileId& placed) = 0;
  virtual void discard_temp(TempFile& temp) = 0;
  // By default no file is written over in place: ERR_NOTSUP.
  virtual int open_in_place(int dir, const std::string& name, TempFile& temp);
  // By default there are no symbolic links: ERR_NOTSUP.
  virtual int copy_link(int dir, const std::string& name, int to_dir, const std::string& to,
                        bool replace, bool keep_stamp, FileId& placed);
  // By default the free space is not known: 0.
  virtual std::uint64_t free_space(int dir) {
    (void)dir;
    return 0;
  }
};

// A handle for reading an existing file, or -1; never blocking. ERR_NOTREG for a fifo,
// socket or device, ERR_ISDIR for a directory. A DOS path may pass through links; an
// entry reached through a directory handle is never a link's target: ERR_LOOP for a
// symbolic link, which is copied as a link (sys_copy_link).
int sys_open(int dir, const std::string& name);
int sys_open(const std::string& path);
// The same, with the file's size as it was when opened in `size`.
int sys_open(int dir, const std::string& name, std::uint64_t& size);
// The count read, 0 at the end, -1 on failure.
long sys_read(int handle, char* buffer, std::size_t size);
// The count written: fewer than asked (with ERR_NOSPC) on a full disk, -1 on failure
// (ERR_FBIG past the host's file-size limit).
long sys_write(int handle, const char* data, std::size_t size);
int sys_close(int handle);
// Gives the open file `to` the last-write time of the open file `from` as the host keeps
// it: to the nanosecond where the host has them, in any year.
int sys_copy_stamp(int from, int to);
// The version of the open file `handle`.
int sys_open_file_version(int handle, FileVersion& version);
// The version of the file that sys_open(dir, name) would open (an entry reached by a
// handle and its name is never a link's target: then the link's own version).
int sys_file_version(int dir, const std::string& name, FileVersion& version);
// Copies up to `size` bytes from the position of `from` to the position of `to` inside
// the host's kernel, moving both positions: the count copied; 0 when there was nothing
// more to copy this way, which after a count greater than 0 is the end of the file; -1
// when the kernel cannot copy between the two (ERR_NOTSUP on a platform without such a
// copy) or the copy failed. After 0 or -1 the positions are where the bytes copied so
// far left them, and sys_read and sys_write go on from there: they alone tell the end of
// a file that the kernel copied nothing of, and the reason of a failure. Where the host
// keeps holes in files, a hole of `from` is stepped over in both files and counts as
// copied, so that the copy has the same hole.
long sys_copy_data(int from, int to, std::size_t size);

// A new empty file for writing in the directory of the handle `dir`, into `temp`, that is
// to take the name `name` there (the host's spelling) when it is placed. It has no name
// until then where the host allows that (Linux's O_TMPFILE); otherwise a
// name of its own that never replaces anything, that no directory search or read gives,
// and that a later run removes once this one has ended, however it ended. It has no
// attribute bits, so it is never read-only: on POSIX its owner may read and write it, and
// its group and others have the host permission bits of the open file `like` less the
// umask (with -1 those of a new file), never more. An interruption of the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) removes it. -1 with the reason when it cannot be made.
int sys_create_temp(int dir, const std::string& name, int like, TempFile& temp);
// Readies the new file to take the place of the entry of its name when it is placed, as
// an existing file emptied for rewriting would: where a plain file is there,
// the new one gets its host owner and group (as far as the runner may give them), its
// permission bits, access lists, other extended attributes and stored attributes. 0 when
// nothing is there (the new file keeps its own) or a plain file that may be replaced;
// -1 with ERR_ACCES when it is read-only, a directory, or a file that the runner may not
// write or replace (another user's file in a folder that keeps such files, a folder
// without write permission); ERR_LOOP when it is a symbolic link (never written through
// nor replaced), ERR_NOTREG for a fifo, socket or device.
int sys_take_place_of(TempFile& temp);
// Gives the new file the host permission bits, owner and stored attributes of the entry
// (dir, name), as a move keeps them.
int sys_copy_attributes(int dir, const std::string& name, TempFile& temp);
// Closes the new file and puts it in place under its name: over the file it was readied
// to take the place of, in one step; otherwise never replacing anything (ERR_EXIST). `placed` gets
// its identity. On failure the new file is removed and what was at `name` stays as it was.
// With `durable` set, a failure to bring the data to the disk is such a failure; when the
// file is in place and its name could not be brought to the disk, 1 with the reason.
int sys_place_temp(TempFile& temp, FileId& placed);
// Closes and removes a new file that is not to be placed. Leaves sys_error as it was.
void sys_discard_temp(TempFile& temp);
// For a file that no new file can be made beside: opens the plain file `name` of the
// directory of the handle `dir` itself for writing, emptied, into `temp`. sys_place_temp
// then closes it (a failure to store its data shows there) and gives its identity, and
// sys_discard_temp only closes it: what was written stays, so a copy that fails or is
// interrupted leaves the file short. The file keeps its owner, permission bits and
// stored attributes. -1 on the terms of sys_take_place_of (ERR_ACCES when the runner may
// not write it, or it is read-only) and ERR_NOENT when nothing is there; ERR_NOTSUP
// where the host does not write files over in place.
int sys_open_in_place(int dir, const std::string& name, TempFile& temp);
// True for the name that a host gives a new file while it has one of its own: "~pw", the
// process number, "-", a number and ".tmp". The name alone makes no file a run's own.
bool is_temp_name(std::string_view name);
// Copies the symbolic link `name` of the directory of the handle `dir` as a link with the
// same target, to `to` in the directory of the handle `to_dir`; with `keep_stamp` it
// keeps the link's own last-write time. With `replace` it takes the place of the plain
// file there on the terms of sys_take_place_of; otherwise it replaces nothing
// (ERR_EXIST). Nothing opens the link's target. `placed` gets the new link's identity.
int sys_copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                  bool keep_stamp, FileId& placed);
// The bytes that the runner may still write on the file system of the directory of the
// handle `dir`; 0 when that is not known.
std::uint64_t sys_free_space(int dir);

// ---- Console: the standard streams, the keyboard and the device test.

class Console {
 public:
  virtual ~Console() = default;
  virtual int put_stream(int stream, const char* data, std::size_t size) = 0;
  virtual int read_line(std::string& line, std::size_t limit) = 0;
  virtual int read_key() = 0;
  virtual bool is_device(int handle) = 0;
  virtual bool is_terminal(int handle) = 0;
};

// Writes to standard output (1) or standard error (2) at once. Leaves sys_error as it
// was. 0 when everything was written; -1 when the reader of the stream has gone (a
// closed pipe); for any other failure (a full disk, an I/O error) the error number of
// its reason, greater than 0. What was not written is dropped. The text is UTF-8; on
// Windows a console gets it as wide characters, and a file or a pipe gets each line
// feed as a carriage return and a line feed.
int sys_put_stream(int stream, const char* data, std::size_t size);
// One line of standard input, its line end removed: a line feed, a carriage return, or
// a carriage return and the line feed after it end a line, so a line never holds
// either. 0 for a line; 1 for a line longer than `limit` bytes, which is never held
// whole: `line` has its first `limit` bytes and the rest stays unread; -1 at the end of
// input with sys_error 0, or with the reason when standard input cannot be read (a
// directory, a closed or write-only stream). A stream that has nothing yet (a
// non-blocking one) is waited for.
int sys_read_line(std::string& line, std::size_t limit);
// One keystroke, without echo or Enter: its code 0-255; a function key gives 0 and
// then its code. -1 at the end of input, and when standard input cannot be read, as
// sys_read_line says.
int sys_read_key();
// True for a character device (console, NUL), false for a disk file or a pipe.
bool sys_is_device(int handle);
// True when the handle is an interactive terminal.
bool sys_is_terminal(int handle);

// ---- Processes: the command interpreter and the end of the program.

class Processes {
 public:
  virtual ~Processes() = default;
  // By default `dos_path`, the path the walk shows.
  virtual std::string command_path(int dir, const std::string& name, const std::string& dos_path);
  // By default every name stands for itself.
  virtual bool command_name_stands(const std::string& name);
  // The interpreter that run_command runs.
  virtual Interpreter command_interpreter() = 0;
  virtual int run_command(const std::string& line, int& status) = 0;
  [[noreturn]] virtual void exit(int status) = 0;
  // By default false, and never called: a machine that is never interrupted.
  virtual bool interrupted() { return false; }
  [[noreturn]] virtual void end_interrupted() {
    exit(1);
    __builtin_unreachable();
  }
  // By default a std::thread, -1 with ERR_NOMEM where the host cannot make one.
  virtual int start_thread(std::thread& thread, std::function<void()> body);
};

// The path of an entry as the command interpreter's programs understand it: on POSIX
// the host's path (its real case, '/' separators) of the entry that (dir, name) reaches;
// on DOS and Windows `dos_path`, the path the walk shows; on Windows, where a component
// of it is a name that Windows reads as a device or as another entry (com1, aux.txt, a
// name ending in a dot or a blank), the `\\?\` form of the entry's full path, which
// reaches the entry itself (an empty text when even that cannot be given).
std::string sys_command_path(int dir, const std::string& name, const std::string& dos_path);
// False when the interpreter's programs, given the entry's name `name` alone, would reach
// something else: on Windows a device name (with or without an extension) and a name that
// ends in a dot or a blank; true on the other hosts.
bool sys_command_name_stands(const std::string& name);
// The command interpreter that sys_run_command runs, whose rules (quoting.h) the texts
// inserted into its lines follow: a POSIX shell on POSIX, COMSPEC included; cmd on
// Windows; COMMAND.COM on DOS.
Interpreter sys_command_interpreter();
// Runs the line through the command interpreter and waits (the caller writes out its
// output first). 0 when it ran, with `status` its exit status (128 and the signal's number
// when a signal ended it); -1 when the interpreter could not be started. The command
// starts with the default handling of every signal.
int sys_run_command(const std::string& line, int& status);
// Flushes and closes the streams and ends the process.
[[noreturn]] void sys_exit(int status);
// True when an interruption (Ctrl-C, a signal that ends the run) came: the walk polls it
// at every step and ends the run in order. Where the walking thread waits for input
// (sys_read_key, sys_read_line) or for a command (sys_run_command), the platform ends the
// run itself, as sys_end_interrupted does: the caller writes out its output first.
bool sys_interrupted();
// Ends the run by the interruption that came, once the run has written out what it did:
// the terminal as it was, the unfinished temporary files removed.
[[noreturn]] void sys_end_interrupted();
// Starts `body` on a new thread in `thread`: 0, or -1 with sys_error when the host cannot
// make one (ERR_NOMEM). No exception comes out.
int sys_start_thread(std::thread& thread, std::function<void()> body);

// ---- The machine: its clock and its memory.

class Machine {
 public:
  virtual ~Machine() = default;
  virtual void get_date(int& year, int& month, int& day) = 0;
  virtual std::uint32_t free_memory() = 0;
  // By default the heap refuses nothing.
  virtual bool heap_take(std::size_t) { return true; }
  virtual void heap_release(std::size_t) {}
  // The host's text for one of its own error numbers (sys_error less ERR_HOST); by
  // default none.
  virtual std::string host_error_text(int host_code) {
    (void)host_code;
    return {};
  }
};

// Today's date: the full year, month 1-12, day 1-31.
void sys_get_date(int& year, int& month, int& day);
// Bytes free for allocation.
std::uint32_t sys_free_memory();
// Takes `bytes` from the heap that the program's lists and records live in: true
// when they can be had, false with ERR_NOMEM when they cannot.
bool sys_heap_take(std::size_t bytes);
void sys_heap_release(std::size_t bytes);
// The platform's text for an error number: the program's own for its own numbers, the
// host's for a host's number (ERR_HOST and more); "Unknown error" for a number that
// neither has a text for. The text stays until this thread asks again.
const char* sys_error_text(int code);

// ---- The platform: every part, as one host, the in-memory machine or a wrapper gives it.

class Platform : public Directories,
                 public Entries,
                 public Files,
                 public Console,
                 public Processes,
                 public Machine {};

// Makes `platform` the one that every sys_ operation uses.
void sys_use(Platform* platform);
Platform* sys_platform();

// A platform that hands every operation to another one, for a wrapper that changes only
// what it overrides (fault injection over a host or the in-memory machine).
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& base) : base_(base) {}
  Platform& base() { return base_; }

  int get_drive() override { return base_.get_drive(); }
  int get_cwd(int drive, std::string& out) override { return base_.get_cwd(drive, out); }
  int chdir(const std::string& path) override { return base_.chdir(path); }
  int open_dir(int dir, const std::string& name) override { return base_.open_dir(dir, name); }
  int close_dir(int handle) override { return base_.close_dir(handle); }
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override {
    return base_.find_first(dir, pattern, mask, rec, wanted);
  }
  int find_next(FindRecord& rec) override { return base_.find_next(rec); }
  int read_dir(int dir, FindWanted wanted, bool first, DirListing& out) override {
    return base_.read_dir(dir, wanted, first, out);
  }
  int reader_threads() override { return base_.reader_threads(); }
  void reader_begins() override { base_.reader_begins(); }
  int reader_token() override { return base_.reader_token(); }
  int adopt_dir(int owner, int dir) override { return base_.adopt_dir(owner, dir); }
  int handles_allowed() override { return base_.handles_allowed(); }
  bool host_path_elsewhere(int drive, const std::string& host_path, std::string& root) override {
    return base_.host_path_elsewhere(drive, host_path, root);
  }

  int mkdir(int dir, const std::string& name, int like, int up) override {
    return base_.mkdir(dir, name, like, up);
  }
  int rmdir(int dir, const std::string& name) override { return base_.rmdir(dir, name); }
  int remove(int dir, const std::string& name) override { return base_.remove(dir, name); }
  bool exists(const std::string& path) override { return base_.exists(path); }
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override {
    return base_.rename(dir, name, to_dir, to, moved);
  }
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override {
    return base_.rename_over(dir, name, to_dir, to, moved);
  }
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override {
    return base_.set_attr(dir, name, attr);
  }
  int make_writable(int dir, const std::string& name) override {
    return base_.make_writable(dir, name);
  }
  int file_id(int dir, const std::string& name, FileId& id) override {
    return base_.file_id(dir, name, id);
  }

  int open(int dir, const std::string& name, std::uint64_t& size) override {
    return base_.open(dir, name, size);
  }
  long read(int handle, char* buffer, std::size_t size) override {
    return base_.read(handle, buffer, size);
  }
  long write(int handle, const char* data, std::size_t size) override {
    return base_.write(handle, data, size);
  }
  int close(int handle) override { return base_.close(handle); }
  int copy_stamp(int from, int to) override { return base_.copy_stamp(from, to); }
  int open_file_version(int handle, FileVersion& version) override {
    return base_.open_file_version(handle, version);
  }
  int file_version(int dir, const std::string& name, FileVersion& version) override {
    return base_.file_version(dir, name, version);
  }
  std::uint64_t free_space(int dir) override { return base_.free_space(dir); }
  long copy_data(int from, int to, std::size_t size) override {
    return base_.copy_data(from, to, size);
  }
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override {
    return base_.create_temp(dir, name, like, temp);
  }
  int take_place_of(TempFile& temp) override { return base_.take_place_of(temp); }
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override {
    return base_.copy_attributes(dir, name, temp);
  }
  int place_temp(TempFile& temp, FileId& placed) override { return base_.place_temp(temp, placed); }
  void discard_temp(TempFile& temp) override { base_.discard_temp(temp); }
  int open_in_place(int dir, const std::string& name, TempFile& temp) override {
    return base_.open_in_place(dir, name, temp);
  }
  int copy_link(int dir, const std::string& name, int to_dir, const std::string& to, bool replace,
                bool keep_stamp, FileId& placed) override {
    return base_.copy_link(dir, name, to_dir, to, replace, keep_stamp, placed);
  }

  int put_stream(int stream, const char* data, std::size_t size) override {
    return base_.put_stream(stream, data, size);
  }
  int read_line(std::string& line, std::size_t limit) override {
    return base_.read_line(line, limit);
  }
  int read_key() override { return base_.read_key(); }
  bool is_device(int handle) override { return base_.is_device(handle); }
  bool is_terminal(int handle) override { return base_.is_terminal(handle); }

  std::string command_path(int dir, const std::string& name, const std::string& dos_path) override {
    return base_.command_path(dir, name, dos_path);
  }
  bool command_name_stands(const std::string& name) override {
    return base_.command_name_stands(name);
  }
  Interpreter command_interpreter() override { return base_.command_interpreter(); }
  int run_command(const std::string& line, int& status) override {
    return base_.run_command(line, status);
  }
  bool interrupted() override { return base_.interrupted(); }
  [[noreturn]] void end_interrupted() override {
    base_.end_interrupted();
    __builtin_unreachable();
  }
  int start_thread(std::thread& thread, std::function<void()> body) override {
    return base_.start_thread(thread, std::move(body));
  }
  [[noreturn]] void exit(int status) override {
    base_.exit(status);
    __builtin_unreachable();
  }

  void get_date(int& year, int& month, int& day) override { base_.get_date(year, month, day); }
  std::uint32_t free_memory() override { return base_.free_memory(); }
  bool heap_take(std::size_t bytes) override { return base_.heap_take(bytes); }
  void heap_release(std::size_t bytes) override { base_.heap_release(bytes); }
  std::string host_error_text(int host_code) override { return base_.host_error_text(host_code); }

 private:
  Platform& base_;
};

// The platform of the host the program runs on. Always gives the platform; when the
// host's drives cannot be set up, `problem` says why (and sys_error may hold the reason).
Platform* host_platform(std::string& problem);
// The program's arguments in UTF-8, as the user typed them: on POSIX `argv` itself; on
// Windows the command line read in wide characters, with no wildcard expanded. `argc`
// gets their count.
char** host_arguments(int& argc, char** argv);
