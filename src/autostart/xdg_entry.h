#pragma once

#ifndef __linux__
#error "Linux only"
#endif

#include <string>
#include <string_view>

#include "base/error.h"

// The XDG autostart entry, in pieces that tests can reach.
namespace dormel::autostart::xdg {

// One argument of an Exec line, always quoted: `"`, `` ` ``, `$` and `\` escaped with a
// backslash and `%` doubled, so that nothing in it can add an argument or a field code.
std::string ExecArg(std::string_view arg);
// A value of type string in a desktop file: `\` doubled, line breaks and tabs as escapes, a
// leading blank as \s.
std::string StringValue(std::string_view value);
// The whole entry that starts the program at `exe` in its own folder.
std::string EntryText(std::string_view exe);
// The program's path from the text of /proc/self/exe. Once the file has been replaced or
// removed while the program runs, the kernel reads it as "<path> (deleted)"; the entry must
// name <path>, where the new file is. A file whose own name ends that way is left as it is.
std::string ExecutableFromLink(std::string link);
// Writes the entry at `entryPath`, creating its folder.
base::Result<void> WriteEntry(const std::string& entryPath, const std::string& exe);

}  // namespace dormel::autostart::xdg
