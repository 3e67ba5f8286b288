#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "common/text_helpers.h"

int TokenizeCommandLine(char* text, char** tokens, int capacity) {
  if (text == nullptr || tokens == nullptr) return 0;
  int count = 0;
  char* p = text;
  while (count < capacity && *p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    char* start;
    char* end;
    if (*p == '"') {
      start = p + 1;
      end = std::strchr(start, '"');
    } else {
      start = p;
      end = std::strchr(start, ' ');
    }
    tokens[count++] = start;
    if (end == nullptr) break;  // the text is exhausted
    *end = '\0';
    p = end + 1;
  }
  return count;
}

namespace {

// Reads a decimal number the way atoi does: blanks, a sign, then digits up to
// the first other character; no digits give 0.
int ReadDecimal(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// "-", one or more digits and blanks after them: a negative whole number,
// not a switch, where a number is expected. The blanks are those a value
// after ':' may end with, so both forms take the same numbers.
bool IsNegativeWholeNumber(const char* token) {
  if (token[0] != '-') return false;
  const size_t digits = std::strspn(token + 1, "0123456789");
  return digits != 0 && pvl::Trim(token + 1 + digits, pvl::kBlanksAndLineEnds).empty();
}

bool NamesEqual(const char* a, const char* b, size_t length, bool caseSensitive) {
  return caseSensitive ? std::strncmp(a, b, length) == 0 : strncasecmp(a, b, length) == 0;
}

}  // namespace

CCommandLine::CCommandLine(const char* switchChars)
    : CCommandLine(switchChars, pvl::cli::ProcessArguments()) {}

CCommandLine::CCommandLine(const char* switchChars, const std::vector<std::string>& arguments)
    : switchChars_(switchChars), raw_(pvl::cli::JoinCommandLine(arguments)) {
  // Every argument is kept NUL-terminated, one after the other, in one buffer.
  const size_t count = arguments.size();
  size_t size = 0;
  for (size_t i = 0; i < count; ++i) size += arguments[i].size() + 1;
  copy_.reserve(size);
  std::vector<size_t> starts;
  for (size_t i = 0; i < count; ++i) {
    starts.push_back(copy_.size());
    // A NUL cannot stand inside an argument handed over by the system.
    copy_.append(arguments[i].c_str());
    copy_.push_back('\0');
  }
  tokens_.resize(count);
  for (size_t i = 0; i < count; ++i) tokens_[i] = copy_.data() + starts[i];
  count_ = static_cast<int>(count);
  FindEndOfSwitches();
}

CCommandLine::CCommandLine(const char* switchChars, const std::string& commandLine)
    : switchChars_(switchChars), raw_(commandLine), copy_(commandLine) {
  Tokenize();
}

void CCommandLine::Tokenize() {
  tokens_.assign(kMaxTokens, nullptr);
  count_ = TokenizeCommandLine(copy_.data(), tokens_.data(), kMaxTokens);
  tokens_.resize(static_cast<size_t>(count_));
  FindEndOfSwitches();
}

void CCommandLine::FindEndOfSwitches() {
  switchesEnd_ = 1;
  while (switchesEnd_ < count_ && std::strcmp(tokens_[switchesEnd_], "--") != 0) ++switchesEnd_;
  if (switchesEnd_ > count_) switchesEnd_ = count_;
}

bool CCommandLine::IsHelpRequested(bool helpWhenNoArguments) const {
  if (count_ < 2) return helpWhenNoArguments;
  const char* first = tokens_[1];
  return std::strcmp(first, "-?") == 0 || std::strcmp(first, "/?") == 0 ||
         std::strcmp(first, "?") == 0;
}

std::string CCommandLine::GetArg(int index, bool joinFollowing) const {
  if (index < 0 || index >= count_) return {};
  std::string result = tokens_[index];
  if (joinFollowing) {
    for (int i = index + 1; i < count_; ++i) {
      result += ' ';
      result += tokens_[i];
    }
  }
  return result;
}

int CCommandLine::GetArgInt(int index) const { return ReadDecimal(GetArg(index, false)); }

std::string CCommandLine::GetArgumentsText() const {
  size_t blank = raw_.find(' ');
  return blank == std::string::npos ? std::string() : raw_.substr(blank + 1);
}

bool CCommandLine::IsSwitch(const char* token) const {
  // An empty token's terminating NUL is found in the switch set as well, so
  // an empty quoted token counts as a switch with an empty name.
  return token != nullptr && switchChars_ != nullptr && std::strchr(switchChars_, token[0]) != nullptr;
}

bool CCommandLine::IsSwitchAt(int index) const {
  return index >= 0 && index < switchesEnd_ && IsSwitch(tokens_[index]);
}

int CCommandLine::NextTokenValueIndex(int index, bool numberValue) const {
  if (index < 1 || index >= count_ || std::strchr(tokens_[index], ':') != nullptr) return 0;
  const int next = index + 1;
  if (next >= switchesEnd_) return 0;
  return !IsSwitch(tokens_[next]) || (numberValue && IsNegativeWholeNumber(tokens_[next])) ? next : 0;
}

int CCommandLine::CountSwitches() const {
  int n = 0;
  for (int i = 1; i < count_; ++i)
    if (IsSwitchAt(i)) ++n;
  return n;
}

int CCommandLine::GetFirstParameterIndex() const {
  for (int i = 1; i < count_; ++i)
    if (!IsSwitchAt(i) && !IsEndOfSwitches(i)) return i;
  return 0;
}

std::string CCommandLine::GetFirstParameter() const { return CollectParameters(false, true); }

std::string CCommandLine::CollectParameters(bool stopAtSwitch, bool firstOnly) const {
  std::string result;
  for (int i = 1; i < count_; ++i) {
    if (IsEndOfSwitches(i)) continue;
    if (IsSwitchAt(i)) {
      if (stopAtSwitch) break;
      continue;
    }
    result += tokens_[i];
    if (firstOnly) break;
    result += ' ';
  }
  result.resize(pvl::TrimEnd(result, pvl::kWhiteSpace).size());
  return result;
}

bool CCommandLine::IsSwitchNamed(const char* token, const char* name, bool caseSensitive) const {
  if (name == nullptr || *name == '\0') return false;
  std::string work(name, std::min<size_t>(std::strlen(name), 254));
  if (IsSwitch(work.c_str())) work.erase(0, 1);

  std::string longForm = work;
  std::string shortForm;
  size_t star = work.find('*');
  if (star != std::string::npos) {
    shortForm = work.substr(0, star);
    longForm = work.substr(0, star) + work.substr(star + 1);
  }

  if (!IsSwitch(token) || token[0] == '\0') return false;
  const char* switchName = token + 1;
  const char* colon = std::strchr(switchName, ':');
  size_t length = colon ? static_cast<size_t>(colon - switchName) : std::strlen(switchName);
  if (length == 0) return false;
  if (length == longForm.size() && NamesEqual(switchName, longForm.c_str(), length, caseSensitive)) return true;
  return star != std::string::npos && length == shortForm.size() &&
         NamesEqual(switchName, shortForm.c_str(), length, caseSensitive);
}

int CCommandLine::FindSwitch(const char* name, bool caseSensitive) const {
  for (int i = 1; i < switchesEnd_; ++i)
    if (IsSwitchNamed(tokens_[i], name, caseSensitive)) return i;
  return 0;
}

std::string CCommandLine::GetSwitchValue(const char* name, const char* defaultText, bool caseSensitive,
                                         bool numberValue) const {
  std::string fallback = defaultText ? defaultText : "";
  int index = FindSwitch(name, caseSensitive);
  if (index == 0) return fallback;
  const char* colon = std::strchr(tokens_[index], ':');
  if (colon != nullptr) return colon + 1;
  if (const int next = NextTokenValueIndex(index, numberValue); next != 0) return tokens_[next];
  return fallback;
}

int CCommandLine::GetSwitchInt(const char* name, int defaultValue, bool caseSensitive) const {
  char text[16];
  std::snprintf(text, sizeof text, "%d", defaultValue);
  return ReadDecimal(GetSwitchValue(name, text, caseSensitive, true));
}

namespace pvl::cli {

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const auto& a : arguments) argv.push_back(a.c_str());
  return JoinCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    std::string_view arg = argv[i] ? argv[i] : "";
    bool quote = arg.empty() || arg.find(' ') != std::string_view::npos;
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
  }
  return line;
}

std::vector<std::string> ProcessArguments() {
  // /proc/self/cmdline holds the arguments as NUL-terminated strings.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return args;
}

std::string ProcessCommandLine() { return JoinCommandLine(ProcessArguments()); }

}  // namespace pvl::cli
