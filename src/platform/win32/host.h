// The platform on Windows, shared by its files: drives, current directories, attributes,
// stamps, COMSPEC and keystrokes are the system's own. Every call is a wide-character
// one; names are UTF-8 inside the program. Host paths are full paths with the `\\?\`
// prefix, so no length limit of 260 characters applies.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "platform/platform.h"

namespace win32 {

// UTF-8 and UTF-16, both ways; invalid sequences become U+FFFD.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
std::string narrow(const wchar_t* text, std::size_t size);

// The program's error number for a Windows error code.
int map_error(DWORD code);
// Sets sys_error from GetLastError(), or to `code`, and gives -1.
int fail_last();
int fail(int code);

// Local time of a FILETIME, clamped to what the DOS words hold (1 January 1980 at
// 0:00:00 to 31 December 2107 at 23:59:58); the FILETIME of a local date and time.
void pack_filetime(const FILETIME& when, DosTime& time, DosDate& date);
FILETIME unpack_filetime(DosTime time, DosDate date);

// The DOS bits of a Windows attribute word: read-only, hidden, system, directory and
// archive. A reparse point (a symbolic link or junction) is never a directory.
std::uint8_t dos_attributes(DWORD attributes);

// What the handles that the program holds refer to: slots 3 and up are the platform's
// own (directories and files); 0, 1 and 2 are the standard handles.
struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool directory = false;
  std::wstring path;  // a directory's host path when it was opened
  FileId id;          // a directory's identity
  int drive = -1;     // a directory's drive (0 for A), as the path it was opened by named it
};

// Removes the new file not yet placed when the console is interrupted (Ctrl+C,
// Ctrl+Break, its window closed); `path` empty for none.
void set_unfinished_temp(const std::wstring& path);
// True for the host path of this run's new file not yet placed. Nothing else is known for
// one: a file of such a name is a user's or another run's, shown like any other, and the
// new file of a run that ended went with it.
bool is_unfinished_temp(const std::wstring& path);
void install_interrupt_handler();
// True when the console was interrupted; end_interrupted removes the new file not yet
// placed and ends the process as an interruption does, once the run has written out what
// it did; take_interruption does so where the walking thread waits for input or a
// command, with nothing of the run's left to write out. The console's handler waits a
// moment for the walk to come to its next step, and for as long as a command runs.
bool interrupted();
[[noreturn]] void end_interrupted();
void take_interruption();
void waiting_for_command(bool waiting);

struct Win32Find : FindState {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have_data = false;  // `data` holds an entry not yet given
  std::string pattern;     // the last component of the pattern
  std::uint8_t mask = 0;
  std::wstring dir;   // the directory searched, ending in '\\'
  int dots_left = 0;  // "." and ".." still to give, before the directory's own entries
  ~Win32Find() override;
};

class Win32Platform : public Platform {
 public:
  std::string setup(std::string& problem);

  int open_dir(int dir, const std::string& name) override;
  int close_dir(int handle) override;
  int find_first(int dir, const std::string& pattern, std::uint8_t mask, FindRecord& rec,
                 FindWanted wanted) override;
  int find_next(FindRecord& rec) override;
  int get_drive() override { return current_drive_; }
  int get_cwd(int drive, std::string& out) override;
  void get_date(int& year, int& month, int& day) override;
  int chdir(const std::string& path) override;
  int mkdir(int dir, const std::string& name, int like, int up) override;
  int rmdir(int dir, const std::string& name) override;
  int remove(int dir, const std::string& name) override;
  bool exists(const std::string& path) override;
  int rename(int dir, const std::string& name, int to_dir, const std::string& to,
             FileId& moved) override;
  int rename_over(int dir, const std::string& name, int to_dir, const std::string& to,
                  FileId& moved) override;
  int set_attr(int dir, const std::string& name, std::uint8_t attr) override;
  int make_writable(int dir, const std::string& name) override;
  int file_id(int dir, const std::string& name, FileId& id) override;
  int open(int dir, const std::string& name, std::uint64_t& size) override;
  int create_temp(int dir, const std::string& name, int like, TempFile& temp) override;
  int take_place_of(TempFile& temp) override;
  int copy_attributes(int dir, const std::string& name, TempFile& temp) override;
  int place_temp(TempFile& temp, FileId& placed) override;
  void discard_temp(TempFile& temp) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int copy_stamp(int from, int to) override;
  int open_file_version(int handle, FileVersion& version) override;
  int file_version(int dir, const std::string& name, FileVersion& version) override;
  std::uint32_t free_memory() override;
  std::string host_error_text(int host_code) override;
  int read_key() override;
  bool is_device(int handle) override;
  bool is_terminal(int handle) override;
  int put_stream(int stream, const char* data, std::size_t size) override;
  int read_line(std::string& line, std::size_t limit) override;
  std::string command_path(int dir, const std::string& name, const std::string& dos_path) override;
  bool command_name_stands(const std::string& name) override;
  Interpreter command_interpreter() override { return Interpreter::cmd; }
  int run_command(const std::string& line, int& status) override;
  bool interrupted() override { return win32::interrupted(); }
  [[noreturn]] void end_interrupted() override { win32::end_interrupted(); }
  [[noreturn]] void exit(int status) override;

 private:
  // The host path (`\\?\C:\...`) of a DOS path; `parsed` gets its drive and components.
  // Fails with ERR_NODRIVE for a drive that does not exist.
  int resolve(const std::string& path, std::wstring& host, DosPath* parsed = nullptr);
  // The host path of the entry that (dir, name) gives: the directory's path as the
  // system reports it for its handle now, and the name; or a DOS path resolved. Fails
  // with ERR_NOENT for a drive's root or a last component that holds wildcards.
  int entry_path(int dir, const std::string& name, std::wstring& host);
  // The path that the system gives for an open handle, with the `\\?\` prefix.
  int final_path(HANDLE handle, std::wstring& path);
  // The host path of the directory open as `dir`, ending in '\': where the system says
  // the directory is now, or where it was opened when the system cannot say (Wine, past
  // 260 characters) or says a path that reaches another (Wine, for a name ending in a dot
  // or a blank). Fails with ERR_NOENT unless that path reaches the very directory,
  // so that a directory moved or swapped since redirects nothing.
  int dir_path(int dir, std::wstring& path);
  // A slot for a handle: its number, or -1 (ERR_MFILE) when none is free.
  int take_slot(HANDLE handle, bool directory, const std::wstring& path = std::wstring(),
                FileId id = {}, int drive = -1);
  // The host paths of the entry that (dir, name) gives and of `to` (a name in the
  // directory of the handle `to_dir`, or a DOS path), when both are on one drive, as a
  // directory handle's drive is the one it was opened on; -1 with ERR_XDEV when they are
  // on two (also where two drives share a volume), or when a path names no drive. `info`
  // gets what the entry to rename is: only a file is, a directory gives ERR_ISDIR.
  int rename_paths(int dir, const std::string& name, int to_dir, const std::string& to,
                   std::wstring& from, std::wstring& target, BY_HANDLE_FILE_INFORMATION& info);
  // The handle of a slot or standard handle; nullptr when the number is none of them.
  HANDLE handle_of(int number, bool directory) const;
  // Opens an entry itself (a link is not followed) for `access`, and reads what it is.
  HANDLE open_entry(const std::wstring& host, DWORD access, BY_HANDLE_FILE_INFORMATION& info);
  int set_attr_at(const std::wstring& host, std::uint8_t attr, bool keep_others,
                  std::uint8_t clear);
  bool is_current_dir(const FileId& id) const;
  // Records the current directory of drive `d`, given as a full Win32 path (C:\...).
  void note_cwd(int d, const std::wstring& full);
  int fill_input();

  std::string cwds_[26];  // each drive's current directory, as sys_get_cwd gives it
  FileId cwd_ids_[26];
  bool cwd_known_[26] = {};
  int current_drive_ = 2;
  std::vector<Slot> slots_;
  std::vector<int> free_slots_;
  std::string input_;  // bytes of standard input read ahead
  std::size_t input_pos_ = 0;
  bool input_end_ = false;
  int input_error_ = ERR_NONE;  // why the input ended: 0 at its clean end
  int pending_key_ = -1;        // the code that follows 0 or 224 of a function key
  std::string partial_[3];      // the start of a UTF-8 sequence not yet written to a console
  unsigned temp_counter_ = 0;
};

}  // namespace win32
