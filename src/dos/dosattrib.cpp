#include "dos/dosattrib.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kKeptBits = 0x27;  // read-only, hidden, system, archive
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::uint32_t read_le(const char* p, int bytes) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | u[i];
  return value;
}

void write_le32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the fields of a binary record are: the end of its leading text (the NUL), the
// start of the version numbers, the attribute field and the valid flags (kNone where
// the version has none).
struct RecordLayout {
  std::size_t text_end = 0;
  std::size_t version_at = 0;
  std::size_t attr_at = 0;
  std::size_t valid_at = kNone;
};

bool find_layout(const char* value, std::size_t size, RecordLayout& layout) {
  const void* nul = std::memchr(value, '\0', size);
  if (nul == nullptr) return false;
  layout.text_end = static_cast<std::size_t>(static_cast<const char*>(nul) - value);
  std::size_t at = (layout.text_end + 2) & ~std::size_t{1};
  if (at + 4 > size) return false;
  std::uint32_t version = read_le(value + at, 2);
  if (read_le(value + at + 2, 2) != version) return false;
  layout.version_at = at;
  std::size_t fields = (at + 4 + 3) & ~std::size_t{3};
  switch (version) {
    case 1:
    case 0xFFFF: layout.attr_at = fields; break;
    case 2: layout.attr_at = fields + 4; break;
    case 3:
    case 4:
    case 5:
      layout.valid_at = fields;
      layout.attr_at = fields + 4;
      break;
    default: return false;
  }
  return layout.attr_at + 4 <= size;
}

// The attribute of a "0x" text up to a NUL or the end, or -1.
int parse_text(const char* value, std::size_t size) {
  unsigned attr = 0;
  std::size_t i = 2;
  for (; i < size && value[i] != '\0'; ++i) {
    char c = value[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return -1;
    attr = (attr << 4) | digit;
    if (attr > 0xFFFFFFu >> 4) return -1;
  }
  if (i == 2) return -1;
  return static_cast<int>(attr & 0xFF);
}

bool is_text(const char* value, std::size_t size) {
  return size >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
}

}  // namespace

int parse_dosattrib(const char* value, std::size_t size) {
  if (is_text(value, size)) return parse_text(value, size);
  RecordLayout layout;
  if (size == 0 || !find_layout(value, size, layout)) return -1;
  if (layout.valid_at != kNone && (read_le(value + layout.valid_at, 4) & 0x1) == 0) return -1;
  return static_cast<int>(read_le(value + layout.attr_at, 4) & 0xFF);
}

std::string format_dosattrib(int attr) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attr) & kKeptBits);
  return text;
}

std::string edit_dosattrib(const std::string& stored, int attr) {
  RecordLayout layout;
  if (!find_layout(stored.data(), stored.size(), layout)) return format_dosattrib(attr);
  std::string head;
  if (is_text(stored.data(), layout.text_end)) {
    head = format_dosattrib(attr);
  } else {
    head = stored.substr(0, layout.text_end);
  }
  // The text, its NUL and the padding to an even offset; the version numbers and the
  // fields after them keep their alignment of four, which is all the record's fields need.
  std::string record = head;
  record += '\0';
  if (record.size() % 2 != 0) record += '\0';
  record.append(stored, layout.version_at, 4);
  while (record.size() % 4 != 0) record += '\0';
  std::size_t old_fields = (layout.version_at + 4 + 3) & ~std::size_t{3};
  std::size_t shift = record.size();
  record.append(stored, old_fields, std::string::npos);
  std::size_t attr_at = layout.attr_at - old_fields + shift;
  std::uint32_t field = read_le(record.data() + attr_at, 4);
  write_le32(record.data() + attr_at,
             (field & ~kKeptBits) | (static_cast<unsigned>(attr) & kKeptBits));
  if (layout.valid_at != kNone) {
    std::size_t valid_at = layout.valid_at - old_fields + shift;
    write_le32(record.data() + valid_at, read_le(record.data() + valid_at, 4) | 0x1);
  }
  return record;
}
