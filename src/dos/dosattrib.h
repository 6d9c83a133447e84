// The DOS attributes that Samba and Wine keep in the extended attribute
// user.DOSATTRIB, read in both of their forms and written in the form both read.
#pragma once

#include <cstddef>
#include <string>

// The attribute byte stored in a user.DOSATTRIB value, or -1 when none is stored.
// "0x" and hexadecimal digits up to a NUL or the end: Wine's form and Samba's older
// ones (which may have a binary record after the NUL). Otherwise Samba's binary
// record: a NUL-ended text (empty in Samba's newer records), then at even offsets the
// 16-bit version twice, then at a multiple of four the version's fields. Versions 1 and
// 0xFFFF begin with the 32-bit attribute; version 2 has it after 32-bit flags; versions
// 3, 4 and 5 after 32-bit valid flags, whose bit 0x1 says that it is there.
int parse_dosattrib(const char* value, std::size_t size);

// The value to store for an attribute byte: "0x" and the read-only, hidden, system and
// archive bits in hexadecimal, without a NUL.
std::string format_dosattrib(int attr);

// The value to store for an attribute byte over the value stored now (empty when none).
// A binary record keeps its version, creation time and every other field: only the
// read-only, hidden, system and archive bits of its attribute field change (versions
// 3 to 5 also mark the field valid), and a "0x" text in front of it is rewritten to
// match. Anything else, a text value included, gives format_dosattrib(attr).
std::string edit_dosattrib(const std::string& stored, int attr);
