/*
 * Reads and edits INI profile files while keeping each line's original text, so a rewrite changes
 * only the lines an edit touches. Profile::Load splits a file into Line records classified by
 * ParseLine, and the lookup helpers find a section's header, its range and its keys by case-folded
 * name. Readers load the file afresh on each call without locking. Writers validate their input
 * first, then go through ModifyProfile, which takes the folder lock, reloads, applies an edit
 * lambda and replaces the file with the serialised lines. CopyList and Unquote shape results into
 * the Win32 buffer forms.
 */
#include "platform/win/ini_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/win/file_ops.h"
#include "platform/win/path.h"
#include "platform/win/pending_file.h"
#include "platform/win/registry_store.h"

namespace pvl::win {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Local: platform/ cannot call common/'s Trim (here with kBlanksAndTabs).
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool SameName(std::string_view a, std::string_view b) { return FoldNameCase(a) == FoldNameCase(b); }

enum class LineKind { kBlank, kComment, kSection, kEntry };

// raw is what Serialize writes back; hasValue tells "key=" with an empty value from a bare "key".
struct Line {
  std::string raw;
  LineKind kind = LineKind::kBlank;
  std::string name;   // section or key name
  std::string value;  // entry value (trimmed, quotes kept)
  bool hasValue = false;
};

// Lines are classified by their first non-blank character, so an indented ';' line is still a
// comment. "[ Main ] ; x" gives the section "Main". An entry splits at the first '=', so "a = b=c"
// gives name "a" and value "b=c".
Line ParseLine(std::string raw) {
  Line line;
  std::string_view t = TrimBlanks(raw);
  if (t.empty()) {
    line.kind = LineKind::kBlank;
  } else if (t[0] == ';') {
    line.kind = LineKind::kComment;
  } else if (t[0] == '[') {
    line.kind = LineKind::kSection;
    std::string_view rest = t.substr(1);
    line.name = TrimBlanks(rest.substr(0, rest.find(']')));
  } else {
    line.kind = LineKind::kEntry;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
      line.name = t;
    } else {
      line.name = TrimBlanks(t.substr(0, eq));
      line.value = TrimBlanks(t.substr(eq + 1));
      line.hasValue = true;
    }
  }
  // raw is moved in only after parsing, because t views its buffer.
  line.raw = std::move(raw);
  return line;
}

// Rebuilds the trimmed form, so indentation and blanks around '=' are not kept.
std::string EntryText(const Line& line) {
  return line.hasValue ? line.name + "=" + line.value : line.name;
}

// One profile file in memory.
struct Profile {
  bool bom = false;
  std::string eol = "\r\n";
  std::vector<Line> lines;

  static Profile Load(const std::string& path) {
    Profile p;
    std::string bytes, message;
    // A missing or unreadable file gives an empty profile with CR LF endings and no mark, so a
    // later write creates the file.
    if (ReadFileBytes(path, bytes, message) != 0) return p;
    std::string_view text = bytes;
    if (text.substr(0, kBom.size()) == kBom) {
      p.bom = true;
      text.remove_prefix(kBom.size());
    }
    // The first line break sets the style for the whole file: "a\nb\r\n" is written back with LF
    // only.
    size_t firstEnd = text.find_first_of("\r\n");
    if (firstEnd != std::string_view::npos && text[firstEnd] == '\n') p.eol = "\n";
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = text.size();
      p.lines.push_back(ParseLine(std::string(text.substr(start, end - start))));
      // CR LF, lone LF and lone CR each end one line. A final break adds no empty line, so "a\r\n"
      // loads as one line.
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        ++end;
      }
      start = end + 1;
    }
    return p;
  }

  std::string Serialize() const {
    std::string out = bom ? std::string(kBom) : std::string();
    for (const Line& line : lines) {
      out += line.raw;
      out += eol;
    }
    return out;
  }

  // Index of the first section header of that name, or npos.
  size_t FindSection(std::string_view name) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == LineKind::kSection && SameName(lines[i].name, name)) return i;
    }
    return std::string::npos;
  }
  // End (exclusive) of the section whose header is at index.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::kSection) ++i;
    return i;
  }
  size_t FindKey(size_t header, std::string_view key) const {
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
      if (lines[i].kind == LineKind::kEntry && SameName(lines[i].name, key)) return i;
    }
    return std::string::npos;
  }
  // Where a new line of the section goes: after its last non-blank line.
  size_t InsertPoint(size_t header) const {
    size_t end = SectionEnd(header);
    while (end > header + 1 && lines[end - 1].kind == LineKind::kBlank) --end;
    return end;
  }
};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSection(std::string_view s) { return !HasLineBreak(s) && s.find(']') == std::string_view::npos; }

bool ValidKey(std::string_view k) {
  // The first character is checked after trimming because ParseLine classifies trimmed text; a key
  // such as " ;x" would otherwise read back as a comment. A key that trims to nothing passes.
  std::string_view t = TrimBlanks(k);
  return !HasLineBreak(k) && k.find('=') == std::string_view::npos &&
         (t.empty() || (t[0] != '[' && t[0] != ';'));
}

// Serialises writers of one folder (the rename below changes the file's
// identity, so the lock is taken on the folder).
class FolderLock {
 public:
  // flock blocks until no other holder remains and is retried when a signal interrupts it. Closing
  // the descriptor in the destructor releases the lock.
  explicit FolderLock(const std::string& dir) {
    fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// The file a write goes to: a link is followed so that the link stays.
std::string WriteTarget(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st;
  // realpath resolves the whole chain of links. When it fails, as for a link that leads nowhere,
  // the path is returned unchanged.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved)) {
    return resolved;
  }
  return path;
}

bool MakeDirectories(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return true;
  std::string parent(PathDirectory(path));
  // Parents are made first. The parent != path test stops the recursion when the parent names the
  // path itself.
  if (!parent.empty() && parent != path && !MakeDirectories(parent)) return false;
  // EEXIST is accepted, so a folder made meanwhile by another process still counts.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Loads, edits and stores a profile under the folder lock. The edit returns
// false to refuse, or sets *changed to false when there is nothing to store.
template <typename Edit>
bool ModifyProfile(const char* fileName, Edit edit) {
  if (!fileName || !*fileName) return false;
  std::string path = WriteTarget(ResolveProfilePath(fileName));
  std::string dir(PathDirectory(path));
  // The profile folder is ours to create; any other folder must exist.
  if (PathDirectory(fileName).empty() && !MakeDirectories(dir)) return false;
  FolderLock lock(dir);
  RemoveDeadPendingFiles(path);
  // Loading under the lock keeps one writer's read and write from interleaving with another's.
  Profile profile = Profile::Load(path);
  bool changed = true;
  if (!edit(profile, &changed)) return false;
  // A no-op edit leaves the file alone, so deleting from a missing file does not create it.
  if (!changed) return true;
  std::string message;
  return ReplaceFileBytes(path, profile.Serialize(), message) == 0;
}

// Copies a list of strings into a Win32 multi-string buffer.
uint32_t CopyList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  uint32_t pos = 0;
  for (const std::string& item : items) {
    // Room for the item, its NUL and the list's final NUL.
    if (pos + item.size() + 2 > size) {
      uint32_t room = size - 2 - pos;
      std::memcpy(buffer + pos, item.data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + pos, item.data(), item.size());
    pos += static_cast<uint32_t>(item.size());
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  if (pos == 0 && size > 1) buffer[1] = '\0';
  return pos;
}

std::string Unquote(const std::string& value) {
  // Both ends must carry the same quote: 'a' unquotes, while "a' stays as it is.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string ProfileDirectory() {
  // The XDG folder is used only when it is an absolute path; without HOME, the folder falls under
  // /tmp.
  if (const char* dir = std::getenv("PICTAVEL_WINDOWS_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::string(xdg) + "/pictavel";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/pictavel";
}

std::string ResolveProfilePath(std::string_view fileName) {
  if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
  return JoinPath(ProfileDirectory(), fileName);
}

std::optional<std::string> ReadProfileValue(std::string_view fileName, std::string_view section,
                                            std::string_view key) {
  Profile p = Profile::Load(ResolveProfilePath(fileName));
  size_t header = p.FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  size_t at = p.FindKey(header, key);
  if (at == std::string::npos) return std::nullopt;
  // Quotes are dropped only here, so section lines and key lists keep them.
  return Unquote(p.lines[at].value);
}

std::vector<std::string> ReadProfileSectionNames(std::string_view fileName) {
  Profile p = Profile::Load(ResolveProfilePath(fileName));
  std::vector<std::string> names;
  for (const Line& line : p.lines) {
    if (line.kind == LineKind::kSection) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> ReadProfileKeyNames(std::string_view fileName, std::string_view section) {
  Profile p = Profile::Load(ResolveProfilePath(fileName));
  std::vector<std::string> names;
  size_t header = p.FindSection(section);
  if (header == std::string::npos) return names;
  for (size_t i = header + 1, end = p.SectionEnd(header); i < end; ++i) {
    if (p.lines[i].kind == LineKind::kEntry) names.push_back(p.lines[i].name);
  }
  return names;
}

std::vector<std::string> ReadProfileSectionLines(std::string_view fileName,
                                                 std::string_view section) {
  Profile p = Profile::Load(ResolveProfilePath(fileName));
  std::vector<std::string> lines;
  size_t header = p.FindSection(section);
  if (header == std::string::npos) return lines;
  for (size_t i = header + 1, end = p.SectionEnd(header); i < end; ++i) {
    if (p.lines[i].kind == LineKind::kEntry) lines.push_back(EntryText(p.lines[i]));
  }
  return lines;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName) {
  if (!buffer || size == 0 || !fileName) return 0;
  // A null section lists the section names and a null key lists the section's keys, both in the
  // multi-string form.
  if (!section) return CopyList(ReadProfileSectionNames(fileName), buffer, size);
  if (!key) return CopyList(ReadProfileKeyNames(fileName, section), buffer, size);
  std::optional<std::string> value = ReadProfileValue(fileName, section, key);
  if (!value) {
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    value = std::string(def);
  }
  // The result is cut to size - 1 bytes, and the return counts them without the NUL.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(value->size(), size - 1));
  std::memcpy(buffer, value->data(), n);
  buffer[n] = '\0';
  return n;
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName) {
  if (!section || !fileName) return CopyList({}, buffer, size);
  return CopyList(ReadProfileSectionLines(fileName, section), buffer, size);
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName) {
  if (!fileName) return CopyList({}, buffer, size);
  return CopyList(ReadProfileSectionNames(fileName), buffer, size);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  // Everything is validated before ModifyProfile, so a refused name or value never touches the
  // file or its folder.
  if (!section || !ValidSection(section)) return false;
  if (key && !ValidKey(key)) return false;
  if (value && HasLineBreak(value)) return false;
  return ModifyProfile(fileName, [&](Profile& p, bool* changed) {
    size_t header = p.FindSection(section);
    if (!key) {  // delete the section
      if (header == std::string::npos) {
        *changed = false;
        return true;
      }
      // Deleting a section removes its header through SectionEnd, comments and blank lines inside
      // it included.
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    p.lines.begin() + static_cast<std::ptrdiff_t>(p.SectionEnd(header)));
      return true;
    }
    size_t at = header == std::string::npos ? std::string::npos : p.FindKey(header, key);
    if (!value) {  // delete the key
      if (at == std::string::npos) {
        *changed = false;
        return true;
      }
      // Only the first line of that key is removed, so a later duplicate then becomes the one
      // read.
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    }
    if (at != std::string::npos) {
      // An existing key keeps the spelling of its name.
      p.lines[at] = ParseLine(p.lines[at].name + "=" + value);
      return true;
    }
    std::string trimmedKey(TrimBlanks(key));
    if (header == std::string::npos) {
      p.lines.push_back(ParseLine("[" + std::string(section) + "]"));
      p.lines.push_back(ParseLine(trimmedKey + "=" + value));
      return true;
    }
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(p.InsertPoint(header)),
                   ParseLine(trimmedKey + "=" + value));
    return true;
  });
}

bool WritePrivateProfileSection(const char* section, const char* lines, const char* fileName) {
  if (!section || !ValidSection(section)) return false;
  std::vector<std::string> newLines;
  // The list ends at the first empty string, so a blank line cannot be passed as part of it.
  for (const char* p = lines; p && *p; p += std::strlen(p) + 1) {
    // Each string is one line of the section; one that would start another
    // section is refused.
    if (ParseLine(p).kind == LineKind::kSection) return false;
    newLines.emplace_back(p);
  }
  return ModifyProfile(fileName, [&](Profile& p, bool* changed) {
    size_t header = p.FindSection(section);
    if (!lines) {
      if (header == std::string::npos) {
        *changed = false;
        return true;
      }
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    p.lines.begin() + static_cast<std::ptrdiff_t>(p.SectionEnd(header)));
      return true;
    }
    std::vector<Line> parsed;
    // A non-null but empty list empties an existing section or adds a bare header.
    for (const std::string& text : newLines) parsed.push_back(ParseLine(text));
    if (header == std::string::npos) {
      p.lines.push_back(ParseLine("[" + std::string(section) + "]"));
      p.lines.insert(p.lines.end(), parsed.begin(), parsed.end());
      return true;
    }
    // Old lines up to InsertPoint are replaced, so the section's trailing blank lines stay as the
    // separator before the next section.
    size_t begin = header + 1, end = p.InsertPoint(header);
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(begin),
                  p.lines.begin() + static_cast<std::ptrdiff_t>(end));
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(begin), parsed.begin(), parsed.end());
    return true;
  });
}

}  // namespace pvl::win
