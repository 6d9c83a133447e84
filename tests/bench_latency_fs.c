/* A read-only passthrough file system for the benchmark: it shows a source folder, adds a
   fixed delay to every call, as a network share would, and gives no entry types in its
   directory reads (every entry is DT_UNKNOWN, so a walker must look each one up). When it
   is unmounted it writes to standard error how many calls of each kind it served.

     bench_latency_fs SOURCE DELAY_MICROSECONDS MOUNTPOINT [libfuse options]

   Built by tests/bench.py with gcc and libfuse3 where they are:
     gcc -O2 -o bench_latency_fs bench_latency_fs.c $(pkg-config --cflags --libs fuse3)
   A tool of the benchmark's own, not part of the program. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static const char *source;
static struct timespec delay;

enum {
  GETATTR,
  READLINK,
  OPEN,
  READ,
  RELEASE,
  OPENDIR,
  READDIR,
  RELEASEDIR,
  STATFS,
  GETXATTR,
  LISTXATTR,
  ACCESS,
  KINDS
};
static const char *const kind_names[KINDS] = {"getattr", "readlink", "open",      "read",
                                              "release", "opendir",  "readdir",   "releasedir",
                                              "statfs",  "getxattr", "listxattr", "access"};
static atomic_long calls[KINDS];

/* Every call waits first, then counts itself. */
static void served(int kind) {
  nanosleep(&delay, NULL);
  atomic_fetch_add_explicit(&calls[kind], 1, memory_order_relaxed);
}

/* The source path of `path` (which starts with '/'), in `out`; -ENAMETOOLONG if it does
   not fit. */
static int real_path(const char *path, char out[PATH_MAX]) {
  int n = snprintf(out, PATH_MAX, "%s%s", source, path);
  return n < 0 || n >= PATH_MAX ? -ENAMETOOLONG : 0;
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  served(GETATTR);
  if (fi != NULL) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int fs_readlink(const char *path, char *buf, size_t size) {
  served(READLINK);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  ssize_t n = readlink(real, buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  served(OPEN);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  int fd = open(real, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int fs_read(const char *path, char *buf, size_t size, off_t at, struct fuse_file_info *fi) {
  (void)path;
  served(READ);
  ssize_t n = pread((int)fi->fh, buf, size, at);
  return n < 0 ? -errno : (int)n;
}

static int fs_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  served(RELEASE);
  close((int)fi->fh);
  return 0;
}

static int fs_opendir(const char *path, struct fuse_file_info *fi) {
  served(OPENDIR);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  DIR *dir = opendir(real);
  if (dir == NULL) return -errno;
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/* The whole folder in one call (offset 0 for every entry), each entry without its type. */
static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t at,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)at;
  (void)flags;
  served(READDIR);
  DIR *dir = (DIR *)(uintptr_t)fi->fh;
  rewinddir(dir);
  errno = 0;
  for (struct dirent *e; (e = readdir(dir)) != NULL;) {
    if (fill(buf, e->d_name, NULL, 0, 0) != 0) break;
  }
  return errno != 0 ? -errno : 0;
}

static int fs_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  served(RELEASEDIR);
  closedir((DIR *)(uintptr_t)fi->fh);
  return 0;
}

static int fs_statfs(const char *path, struct statvfs *st) {
  served(STATFS);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  return statvfs(real, st) == 0 ? 0 : -errno;
}

static int fs_getxattr(const char *path, const char *name, char *value, size_t size) {
  served(GETXATTR);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  ssize_t n = lgetxattr(real, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int fs_listxattr(const char *path, char *list, size_t size) {
  served(LISTXATTR);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  ssize_t n = llistxattr(real, list, size);
  return n < 0 ? -errno : (int)n;
}

static int fs_access(const char *path, int mode) {
  served(ACCESS);
  char real[PATH_MAX];
  int r = real_path(path, real);
  if (r != 0) return r;
  return access(real, mode) == 0 ? 0 : -errno;
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  /* Plain directory reads: a read that also gave every entry's attributes would be the
     look-ups this file system is meant to make a walker pay for. */
  conn->want &= ~(unsigned)(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  cfg->use_ino = 1;
  return NULL;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .open = fs_open,
    .read = fs_read,
    .release = fs_release,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .releasedir = fs_releasedir,
    .statfs = fs_statfs,
    .getxattr = fs_getxattr,
    .listxattr = fs_listxattr,
    .access = fs_access,
};

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s SOURCE DELAY_MICROSECONDS MOUNTPOINT [libfuse options]\n", argv[0]);
    return 2;
  }
  static char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == NULL) {
    perror(argv[1]);
    return 2;
  }
  source = resolved;
  long micros = strtol(argv[2], NULL, 10);
  delay.tv_sec = micros / 1000000;
  delay.tv_nsec = (micros % 1000000) * 1000;
  /* libfuse sees: program MOUNTPOINT [options]. */
  argv[2] = argv[0];
  int status = fuse_main(argc - 2, argv + 2, &operations, NULL);
  for (int k = 0; k < KINDS; ++k) {
    fprintf(stderr, "%s %ld\n", kind_names[k], atomic_load(&calls[k]));
  }
  return status;
}
