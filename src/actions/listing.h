// Listing: the path line, the listing line, and the number format with thousands
// separators.
#pragma once

#include <cstdint>

#include "console/sink.h"
#include "walk/file_entry.h"

// The number in decimal with a ',' before every third digit from the right. The text
// stays valid until the next call.
const char* format_thousands(std::uint64_t value);

// Writes the entry's path to `sink`: as shown, or with `relative` only the part below the
// start path.
void print_path_line(const FileEntry& entry, bool relative, Sink& sink);

// Writes the entry's host path (as %P gives it to a command) and a NUL (-print0), so that
// programs that read such lists (xargs -0) take any name.
void print_host_path(const FileEntry& entry, Sink& sink);

// Writes the listing line of an entry: attributes, size, date (the month as a name, or
// numeric), time and the full path.
void print_listing_line(const FileEntry& entry, bool month_as_name, Sink& sink);
