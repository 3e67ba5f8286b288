// The check that holds an error's values against its text when a call is
// compiled: a wrong verdict here lets a call pass values its text does not
// take, which printf reads as garbage at run time.
#include "engine/engine_errors.h"

namespace {

using engine_errors_detail::EntryTakes;

constexpr EngineError kTwoTexts{1, "'%s' x '%s'"};
constexpr EngineError kMixed{1, "%-5s took %d, %u and %ld (100%%)"};
constexpr EngineError kPlain{1, "no values (50%%)"};

static_assert(EntryTakes<const char*, const char*>(kTwoTexts));
static_assert(EntryTakes<char*, const char*>(kTwoTexts));
static_assert(!EntryTakes<const char*>(kTwoTexts));                      // too few
static_assert(!EntryTakes<const char*, const char*, int>(kTwoTexts));    // too many
static_assert(!EntryTakes<const char*, int>(kTwoTexts));                 // a number for a text

static_assert(EntryTakes<const char*, int, unsigned, long>(kMixed));
static_assert(!EntryTakes<const char*, unsigned, unsigned, long>(kMixed));  // unsigned for %d
static_assert(!EntryTakes<const char*, int, int, long>(kMixed));            // int for %u
static_assert(!EntryTakes<const char*, int, unsigned, int>(kMixed));        // int for %ld
static_assert(!EntryTakes<const char*, int, unsigned, long, int>(kMixed));  // "%%" takes nothing

static_assert(EntryTakes<>(kPlain));
static_assert(!EntryTakes<const char*>(kPlain));

}  // namespace
