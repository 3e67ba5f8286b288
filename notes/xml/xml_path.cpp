/*
 * Parses path text into a Path: its leading slashes choose the form, then come named steps, each
 * with at most one bracketed predicate, and an optional trailing attribute. ParsePath walks the
 * text one step at a time and hands each "[" to ParsePredicate, which moves the shared index past
 * the matching "]". Names, attributes and values are views into the input text, so that text must
 * outlive the Path.
 */
#include "notes/xml/xml_path.h"

#include <cstring>

namespace pvl::xml {
namespace {

bool EndsName(char c) { return c == ' ' || c == '/' || c == '=' || c == '[' || c == ']'; }

// Reads a predicate starting after "[" at i; on success i is after "]".
bool ParsePredicate(std::string_view t, size_t& i, PathStep& step, bool allowChild) {
  if (i >= t.size()) return false;
  const char c = t[i];
  if (c >= '0' && c <= '9') {
    // A leading zero is refused, so "[0]" and "[07]" are invalid and every accepted number is at
    // least 1.
    if (c == '0') return false;
    int64_t n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      n = n * 10 + (t[i] - '0');
      // The check runs after each digit, so n stays small and the later cast to int32_t cannot
      // overflow. For example, "[2147483648]" fails.
      if (n > INT32_MAX) return false;
      ++i;
    }
    if (i >= t.size() || t[i] != ']') return false;
    step.kind = PathStep::kNumber;
    step.number = static_cast<int32_t>(n);
    ++i;
    return true;
  }
  if (c == '@') {
    const size_t nameStart = ++i;
    while (i < t.size() && t[i] != '=' && t[i] != ']') ++i;
    if (i >= t.size() || i == nameStart) return false;
    step.attribute = t.substr(nameStart, i - nameStart);
    if (t[i] == ']') {
      step.kind = PathStep::kHasAttribute;
      ++i;
      return true;
    }
    ++i;  // "="
    step.kind = PathStep::kAttributeValue;
    if (i < t.size() && (t[i] == '\'' || t[i] == '"')) {
      // The value ends at the next quote of the same kind, so the other kind may appear inside, as
      // in [@a="it's"].
      const size_t close = t.find(t[i], i + 1);
      if (close == std::string_view::npos) return false;
      step.value = t.substr(i + 1, close - i - 1);
      i = close + 1;
      if (i >= t.size() || t[i] != ']') return false;
      ++i;
      return true;
    }
    // An unquoted value runs to the first "]", so it can never contain one.
    const size_t close = t.find(']', i);
    if (close == std::string_view::npos) return false;
    step.value = t.substr(i, close - i);
    i = close + 1;
    return true;
  }
  // Anything else is a child-name predicate such as "[item]", and it is refused when the caller
  // disallows those.
  if (!allowChild) return false;
  const size_t close = t.find(']', i);
  if (close == std::string_view::npos || close == i) return false;
  step.kind = PathStep::kHasChild;
  step.attribute = t.substr(i, close - i);
  i = close + 1;
  return true;
}

}  // namespace

bool ParsePath(std::string_view t, Path& out, bool allowChildPredicate) {
  out.steps.clear();
  out.attribute = {};
  if (t.empty()) {
    out.form = Path::kNone;
    return true;
  }
  size_t i = 0;
  if (t.size() >= 2 && t[0] == '/' && t[1] == '/') {
    out.form = Path::kSearch;
    i = 2;
  } else if (t[0] == '/') {
    out.form = Path::kAbsolute;
    i = 1;
  } else {
    out.form = Path::kRelative;
  }
  for (;;) {
    // For example, "/", "//" and "a/" all fail here, because no name follows the separator.
    if (i >= t.size()) return false;  // an empty step
    if (t[i] == '@') {
      // An attribute needs a step before it: "@id" and "/@id" are invalid, while "a/@id" is
      // accepted.
      if (out.steps.empty()) return false;
      const std::string_view attribute = t.substr(i + 1);
      if (attribute.empty() || attribute.find_first_of(" /=[]@") != std::string_view::npos) return false;
      out.attribute = attribute;
      break;
    }
    size_t j = i;
    while (j < t.size() && !EndsName(t[j])) ++j;
    if (j == i) return false;
    PathStep step;
    step.name = t.substr(i, j - i);
    if (j < t.size() && t[j] == '[') {
      ++j;
      if (!ParsePredicate(t, j, step, allowChildPredicate)) return false;
    }
    out.steps.push_back(step);
    if (j == t.size()) break;
    if (t[j] != '/') return false;
    i = j + 1;
  }
  // A search path takes exactly one step, so "//a/b" is invalid even though every step parsed.
  return out.form != Path::kSearch || out.steps.size() == 1;
}

}  // namespace pvl::xml
