#include "walk/select.h"

bool select_entry(const FileEntry&) { return true; }
