/*
 * Turns the words after an option into an attribute mask, a comparison directory or a file entry
 * filled from disk. Each reader first ends the run through msg_usage if the value is missing. The
 * two reference readers then empty the caller's slot, charge the heap, and store the new object
 * only as their last step, so the slot never holds a half-filled one. They take the option's index
 * and return the value's, whereas the letters reader is given the value's index.
 */
#include "cli/references.h"

#include "console/messages.h"
#include "dos/case_fold.h"
#include "paths/normalise.h"
#include "platform/platform.h"

namespace {

struct AttrLetter {
  char letter;
  std::uint8_t bit;
};

const AttrLetter attr_letters[] = {
    {'a', ATTR_ARCHIVE}, {'d', ATTR_DIRECTORY}, {'v', ATTR_VOLUME},
    {'s', ATTR_SYSTEM},  {'h', ATTR_HIDDEN},    {'r', ATTR_READONLY},
};

// What the DOS program's records cost on the heap: a 66-byte path block, and a
// FileEntry of a 65-byte path, the attribute, two words and the size.
constexpr std::size_t kDirBlockCost = 66;
constexpr std::size_t kFileEntryCost = 65 + 1 + 2 + 2 + 4;

// A leading '-' counts as the next option, so in "-exist -t" the directory is missing; the null
// that ends argv is caught before it is read.
bool has_value(const char* value) {
  return value != nullptr && value[0] != '\0' && value[0] != '-';
}

}  // namespace

std::uint8_t parse_attribute_letters(char** argv, int index) {
  const char* option = argv[index - 1];
  const char* value = argv[index];
  if (!has_value(value)) msg_usage("\"%s\" must be followed by a list of attributes.", option);
  std::uint8_t mask = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    char c = fold_char(*p);
    bool known = false;
    for (const AttrLetter& a : attr_letters) {
      if (a.letter == c) {
        // Bits are OR-ed, so order and repeats don't matter: "hr" gives 0x02 | 0x01 = 0x03, and
        // "aa" stays 0x20.
        mask |= a.bit;
        known = true;
      }
    }
    if (!known) msg_usage("\"%s\" Invalid attribute: %s", option, value);
  }
  return mask;
}

int parse_directory_reference(std::shared_ptr<std::string>& slot, char** argv, int index,
                              const std::string& current_dir) {
  const char* option = argv[index];
  const char* value = argv[index + 1];
  if (!has_value(value)) msg_usage("\"%s\" requires a directory argument.", option);
  // Emptied before the charge, so a repeated option that finds no memory doesn't leave the earlier
  // directory in force.
  slot.reset();
  if (!sys_heap_take(kDirBlockCost)) {
    msg_warn("Insufficient memory for \"%s\".", option);
    return index + 1;
  }
  auto dir = std::make_shared<std::string>();
  // A missing drive leaves its root in the block: every look-up there then fails.
  normalise_path(current_dir, value, *dir);
  slot = dir;
  return index + 1;
}

int parse_file_reference(std::shared_ptr<FileEntry>& slot, char** argv, int index,
                         const std::string& current_dir) {
  const char* option = argv[index];
  const char* value = argv[index + 1];
  if (!has_value(value)) msg_usage("\"%s\" requires a filename argument.", option);
  slot.reset();
  if (!sys_heap_take(kFileEntryCost)) {
    msg_warn("Insufficient memory for \"%s\" reference.", option);
    return index + 1;
  }
  auto entry = std::make_shared<FileEntry>();
  normalise_path(current_dir, value, entry->path);
  FindRecord rec;
  // A wildcard takes the first match. Only its attribute, stamps and size are copied below; the
  // path stays as typed, in normalised form.
  if (sys_find_first(entry->path, FIND_FILES, rec, FindWanted{true, true}) != 0) {
    msg_fatal("\"%s\" - %s", option, value);
  }
  entry->attr = rec.attr;
  entry->time = rec.time;
  entry->date = rec.date;
  entry->size = rec.size;
  slot = entry;
  return index + 1;
}
