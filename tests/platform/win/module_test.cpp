/*
 * Tests dynamic loading: a Module loads a shared library, resolves typed and raw symbols and
 * reports a load error naming the file, while ModulePathOf maps an address back to its file.
 */
#include "platform/win/module.h"

#include <gtest/gtest.h>

#include "platform/win/path.h"

namespace pvl::win {
namespace {

TEST(Module, LoadsSymbolsAndNamesItsFile) {
  Module libm;
  ASSERT_TRUE(libm.Load("libm.so.6"));
  auto cosine = libm.Function<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(libm.Symbol("pvl_no_such_symbol"), nullptr);
  EXPECT_NE(ModulePathOf(reinterpret_cast<void*>(cosine)).find("libm"), std::string::npos);

  std::string message;
  Module missing;
  EXPECT_FALSE(missing.Load("/nonexistent/libnothing.so", &message));
  EXPECT_NE(message.find("libnothing"), std::string::npos);
}

TEST(Module, ThisModuleIsTheTestProgram) {
  // The code of this test is in the program itself, and a null address belongs to no file.
  EXPECT_EQ(ThisModulePath(), ProgramPath());
  EXPECT_EQ(ModulePathOf(nullptr), "");
}

}  // namespace
}  // namespace pvl::win
