// The DOS attributes that Samba and Wine keep in the extended attribute
// user.DOSATTRIB, read in both of their forms and written in the form both read.
#pragma once

#include <cstddef>
#include <string>

// The attribute byte stored in a user.DOSATTRIB value, or -1 when none is stored.
// "0x" and hexadecimal digits up to a NUL or the end: Wine's form and Samba's older
// ones. A leading NUL: Samba's binary record, whose 32-bit little-endian valid flags
// at byte 8 say (bit 0x1) that the 32-bit attribute at byte 12 is there.
int parse_dosattrib(const char* value, std::size_t size);

// The value to store for an attribute byte: "0x" and the read-only, hidden, system and
// archive bits in hexadecimal, without a NUL.
std::string format_dosattrib(int attr);
