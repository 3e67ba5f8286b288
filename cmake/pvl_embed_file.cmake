# Script mode (cmake -P): writes a C++ file holding the bytes of IN and
# registering them as resource TYPE/NUMBER. Called by pvl_embed_resource.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Line breaks every 16 bytes keep the generated file readable for compilers.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.
#include \"platform/win/resource.h\"

namespace {
// The bytes, followed by a NUL that is not counted.
const unsigned char kBytes[] = {
${bytes}0x00};

struct Registrar {
  Registrar() { pvl::win::RegisterResource(\"${TYPE}\", ${NUMBER}u, kBytes, ${size}u); }
} const registrar;
}  // namespace

// Referenced from the link line so that the registrar is always linked.
extern \"C\" void ${SYMBOL}() {}
")
file(RENAME "${OUT}.tmp" "${OUT}")
