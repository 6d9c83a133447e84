/*
 * Keeps a failure number for each thread, folds host error numbers into the program's own number
 * space, and turns the program's own numbers into fixed text.
 */
#include "dos/errors.h"

thread_local constinit int sys_error = 0;

int host_error(unsigned long host_code) {
  // Zero would give ERR_HOST itself, with no host number in it. The upper bound keeps the sum
  // below 0x2000000, so it fits an int and the cast loses nothing; host code 5 becomes 0x1000005.
  if (host_code == 0 || host_code >= static_cast<unsigned long>(ERR_HOST)) return ERR_UNKNOWN;
  return ERR_HOST + static_cast<int>(host_code);
}

const char* own_error_text(int code) {
  switch (code) {
    case ERR_NONE: return "Error 0";
    case ERR_NOENT: return "No such file or directory";
    case ERR_ACCES: return "Permission denied";
    case ERR_NOMEM: return "Not enough memory";
    case ERR_EXIST: return "File exists";
    case ERR_NOTEMPTY: return "Directory not empty";
    case ERR_BUSY: return "Resource busy";
    case ERR_NOTDIR: return "Not a directory";
    case ERR_ISDIR: return "Is a directory";
    case ERR_NOSPC: return "No space left on device";
    case ERR_ROFS: return "Read-only file system";
    case ERR_XDEV: return "Cross-device link";
    case ERR_INVAL: return "Invalid argument";
    case ERR_NODRIVE: return "Invalid drive";
    case ERR_MFILE: return "Too many open files";
    case ERR_IO: return "Input/output error";
    case ERR_NOTSUP: return "Operation not supported";
    case ERR_NXIO: return "No such device or address";
    case ERR_NAMETOOLONG: return "File name too long";
    case ERR_LOOP: return "Too many levels of symbolic links";
    case ERR_NOTREG: return "Not a regular file";
    case ERR_FBIG: return "File too large";
    case ERR_BADNAME: return "Invalid file name";
    // ERR_UNKNOWN lands here, and so does any number from ERR_HOST up.
    default: return "Unknown error";
  }
}
