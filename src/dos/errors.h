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
  ERR_UNKNOWN,      // anything else
};

// The reason of the most recent platform failure of this thread; 0 when its last
// operation succeeded. Each thread has its own.
extern thread_local constinit int sys_error;

// The platform's text for an error number; "Unknown error" for a number it has no text for.
const char* sys_error_text(int code);
