/*
 * Judges file names by their text alone, without asking the system. windows_makes_name tests the
 * ending and the characters first and folds a copy for the device names only when those pass;
 * windows_holds_name looks for four characters and nothing else.
 */
#include "dos/windows_names.h"

#include <string>

#include "dos/case_fold.h"

namespace {

bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string folded = fold_text(base);
  if (folded == "con" || folded == "prn" || folded == "aux" || folded == "nul") return true;
  std::string_view port = folded;
  // The length is tested first, so "lpt" alone is no device; "com10" leaves "10", which is neither
  // one digit nor a superscript.
  if (port.size() < 4 || (port.substr(0, 3) != "com" && port.substr(0, 3) != "lpt")) return false;
  std::string_view number = port.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool windows_makes_name(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return !is_device_name(name);
}

bool windows_holds_name(std::string_view name) {
  return name.find_first_of("\"<>|") == std::string_view::npos;
}
