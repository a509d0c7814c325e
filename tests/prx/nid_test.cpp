#include "common/nid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NidCase {
  std::string name;
  std::uint32_t nid;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NidCase& value, std::ostream* out) { *out << value.name; }

class NidTest : public ::testing::TestWithParam<NidCase> {};

TEST_P(NidTest, IsTheFirstDigestWordReadLittleEndian) {
  EXPECT_EQ(host::NidOf(GetParam().name), GetParam().nid) << GetParam().name;
}

// The console's own names, then the lengths where the digest's padding changes: empty, the longest
// name that fits one block with its length, and the shortest that needs a second block.
INSTANTIATE_TEST_SUITE_P(KnownNames, NidTest,
                         ::testing::Values(NidCase{"sceDisplayWaitVblankStart", 0x984C27E7},
                                           NidCase{"module_start", 0xD632ACDB},
                                           NidCase{"module_info", 0xF01D73A7},
                                           NidCase{"", 0xEEA339DA},
                                           NidCase{std::string(55, 'a'), 0xDCBBC8C1},
                                           NidCase{std::string(56, 'a'), 0x0F33DBC2}));

}  // namespace
