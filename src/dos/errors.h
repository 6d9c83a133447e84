// The program's own error numbers, and the reason of the last failure of each thread.
#pragma once

// The program's own error numbers; the platform turns host errors into these once.
enum SysErrorCode {
  ERR_NONE = 0,
  ERR_NOENT,        // No such file or directory
  ERR_ACCES,        // Permission denied
  ERR_NOMEM,        // Not enough memory
  ERR_EXIST,        // File exists
  ERR_NOTEMPTY,     // Directory not empty
  ERR_BUSY,         // the current directory, or otherwise in use
  ERR_NOTDIR,       // a path component is not a directory
  ERR_ISDIR,        // Is a directory
  ERR_NOSPC,        // No space left on device
  ERR_ROFS,         // Read-only file system
  ERR_XDEV,         // across file systems
  ERR_INVAL,        // Invalid argument
  ERR_NODRIVE,      // Invalid drive
  ERR_MFILE,        // Too many open files
  ERR_IO,           // Input/output error
  ERR_NOTSUP,       // Operation not supported
  ERR_NXIO,         // No such device or address (a fifo without a writer)
  ERR_NAMETOOLONG,  // File name too long
  ERR_LOOP,         // Too many levels of symbolic links
  ERR_NOTREG,       // Not a regular file (a fifo, socket or device)
  ERR_FBIG,         // File too large (past the file-size limit)
  ERR_BADNAME,      // Invalid file name (one that Windows would not make)
  ERR_UNKNOWN,      // a failure that has no number of its own
};

// A host's error number that has no counterpart above is kept as ERR_HOST plus that
// number, and its text is the host's own (sys_error_text).
constexpr int ERR_HOST = 0x1000000;
// ERR_HOST plus `host_code`, or ERR_UNKNOWN for a number that does not fit.
int host_error(unsigned long host_code);

// The reason of the most recent platform failure of this thread; 0 when its last
// operation succeeded. Each thread has its own.
extern thread_local constinit int sys_error;

// The program's text for one of its own error numbers; "Unknown error" for any other.
const char* own_error_text(int code);
