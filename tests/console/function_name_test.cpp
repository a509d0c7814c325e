// The short names reports give functions: what a reader finds in the source, whatever the symbol.
#include "loader/function_name.h"

#include <gtest/gtest.h>

namespace {

TEST(FunctionNameTest, KeepsTheFunctionsOwnNameOnly) {
  const struct {
    std::string symbol;
    std::string shortName;
  } cases[] = {
      {"ProbeReadUnmapped", "ProbeReadUnmapped"},        // a C name as it is
      {"_ZN8tolvaric10EmitNumberEPci", "EmitNumber"},    // namespace and parameters gone
      {"_ZNK3Foo3BarEv", "Bar"},                         // a const member function
      {"_ZN12_GLOBAL__N_14DrawEv", "Draw"},              // an anonymous namespace
      {"_Z3MaxIiET_S0_S0_", "Max<int>"},                 // the return type gone
      {"_ZN3FooclEi", "operator()"},                     // the call operator
      {"_ZN3FoonwEj", "operator new"},                   // an operator named in words
      {"_Zbroken", "_Zbroken"},                          // no C++ name: as it is
      {"", "?"},                                         // nothing to show
      {std::string("bad\x01\xFFname", 9), "bad??name"},  // printable only
  };
  for (const auto& c : cases) EXPECT_EQ(host::ShortFunctionName(c.symbol), c.shortName) << c.symbol;
}

TEST(FunctionNameTest, CutsALongNameAndLeavesAHugeOneUndemangled) {
  const std::string longName(200, 'a');
  const std::string cut = host::ShortFunctionName(longName);
  EXPECT_EQ(cut.size(), host::kLongestFunctionName);
  EXPECT_EQ(cut, std::string(host::kLongestFunctionName - 3, 'a') + "...");
  // A valid mangled name past the bound is shown as it is, cut, not demangled.
  const std::string huge = "_Z" + std::to_string(600) + std::string(600, 'x') + "v";
  EXPECT_EQ(host::ShortFunctionName(huge).rfind("_Z600xxx", 0), 0u);
}

}  // namespace
