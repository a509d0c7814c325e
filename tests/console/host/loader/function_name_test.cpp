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

// A<int> ... then each level a template of two of the one before: X1<A<int>, A<int>>, X2<X1<...>,
// X1<...>>, ... `levels` levels demangle to about 2^levels characters.
std::string Doubling(int levels) {
  std::string name = "_Z1fIJ1AIiE";
  for (int level = 0; level < levels; ++level) {
    const std::string previous = level == 0 ? "S_" : "S" + std::to_string(level - 1) + "_";
    name += "1BI" + previous + previous + "E";
  }
  return name + "EEvv";
}

TEST(FunctionNameTest, ANameThatWouldDemangleHugeIsShownMangledCutAndTheBudgetHolds) {
  // Four levels demangle at once; forty would be a terabyte.
  EXPECT_EQ(host::ShortFunctionName(Doubling(4)).find("_Z"), std::string::npos);
  const std::string huge = Doubling(40);
  ASSERT_LE(huge.size(), host::kLongestDemangledSymbol);
  const std::string shown = host::ShortFunctionName(huge);
  EXPECT_EQ(shown, huge.substr(0, host::kLongestFunctionName - 3) + "...");
  // A module's names share one budget: once spent, the rest are shown as they are.
  std::uint64_t budget = host::kMostDemangleWorkPerModule;
  int demangled = 0;
  for (int i = 0; i < 2000; ++i) {
    if (host::ShortFunctionName(Doubling(3), budget).find("_Z") == std::string::npos) ++demangled;
  }
  EXPECT_GT(demangled, 0);
  EXPECT_LT(demangled, 2000);
}

}  // namespace
