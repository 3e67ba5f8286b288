// The path language of CXmlDocument: steps separated by "/", each a name or
// "*" with at most one predicate, and an optional trailing "/@attr".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pvl::xml {

struct PathStep {
  enum Kind { kPlain, kNumber, kHasAttribute, kAttributeValue, kHasChild };
  std::string_view name;       // "*" for any name
  Kind kind = kPlain;
  int32_t number = 0;          // [n]
  std::string_view attribute;  // [@attr] and [@attr=value]; [name]
  std::string_view value;      // without its quotes
};

struct Path {
  enum Form { kNone, kRelative, kAbsolute, kSearch };
  Form form = kNone;
  std::vector<PathStep> steps;
  std::string_view attribute;  // the trailing "/@attr", empty when none
};

// Splits a path; false when it is invalid (an invalid path finds nothing).
// allowChildPredicate is false where "[name]" predicates cannot be answered.
bool ParsePath(std::string_view text, Path& out, bool allowChildPredicate = true);

}  // namespace pvl::xml
