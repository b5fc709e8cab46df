/*
 * Tests the variable block's memory layout and the traced reads and writes on it, through a test
 * block whose arrays can be checked byte for byte. The cases cover appends, overwrites, cut
 * values, a full block, long names, duplicate slots, a count beyond capacity, a null block and
 * password values. The last tests then run real exports on one block, to show that variables
 * persist between calls and that a null block gives 0.
 */
#include "setup/installer_var_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "setup/setup_for_tests.h"
#include "setup/uBriskCSLogging.h"

namespace orva::setup {
namespace {

using ::testing::HasSubstr;
using testing::InstallerLogForTests;
using ::testing::Not;
using testing::VarBlockForTests;

// Pins the struct's layout: the name and value array pointers at 24 and 32, capacity at 40, 48
// bytes in all; adding, removing or reordering a field changes one of these.
TEST(InstallerVarBlockLayout, FieldOffsetsAreThoseOfTheHeader) {
  EXPECT_EQ(offsetof(InstallerVarBlock, name_width), 12u);
  EXPECT_EQ(offsetof(InstallerVarBlock, value_width), 16u);
  EXPECT_EQ(offsetof(InstallerVarBlock, count), 20u);
  EXPECT_EQ(offsetof(InstallerVarBlock, names), 24u);
  EXPECT_EQ(offsetof(InstallerVarBlock, values), 32u);
  EXPECT_EQ(offsetof(InstallerVarBlock, capacity), 40u);
  EXPECT_EQ(sizeof(InstallerVarBlock), 48u);
}

TEST(InstallerVarBlockLayout, SlotsHoldDelimitedNamesAndZeroEndedValues) {
  // Capacity 3, name slots of 8 bytes and value slots of 6, which leaves room for 5 value bytes
  // and the zero byte.
  VarBlockForTests block(3, 8, 6);
  block.Set("AB", "xyz");
  block.Set("C", "12345678");  // cut to 5 bytes
  const std::vector<char>& n = block.names();
  const std::vector<char>& v = block.values();
  // "%AB%" takes 4 of the 8 name bytes, and the rest of the slot stays zero.
  EXPECT_EQ(std::string(n.data(), 8), std::string("%AB%\0\0\0\0", 8));
  EXPECT_EQ(std::string(n.data() + 8, 8), std::string("%C%\0\0\0\0\0", 8));
  EXPECT_EQ(std::string(v.data(), 6), std::string("xyz\0\0\0", 6));
  EXPECT_EQ(std::string(v.data() + 6, 6), std::string("12345\0", 6));
  EXPECT_EQ(std::string(n.data() + 16, 8), std::string(8, '\0'));  // slot 2 untouched
  EXPECT_EQ(block.get()->count, 2u);
}

// One traced write on a block with 32-byte name slots, made after the preset variables are written
// untraced, together with what it must leave behind.
struct BlockCase {
  const char* label;
  uint32_t capacity;
  uint32_t value_width;
  std::vector<std::pair<std::string, std::string>> preset;  // written untraced first
  std::string name;
  std::string value;  // written by SetInstallerVar
  bool written;       // its result
  uint32_t count_after;
  std::string read_back;  // GetInstallerVar(name) afterwards
  std::string log_has;    // "" for nothing particular
};

class InstallerVarBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(InstallerVarBlockTest, SetThenGet) {
  const BlockCase& c = GetParam();
  InstallerLogForTests log;
  // The name width is fixed at 32, so "%" + name + "%" and its zero byte fit only for names of up
  // to 29 bytes.
  VarBlockForTests block(c.capacity, 32, c.value_width);
  for (const auto& [n, v] : c.preset) block.Set(n, v);
  EXPECT_EQ(SetInstallerVar(block.get(), c.name, c.value, true), c.written);
  EXPECT_EQ(block.get()->count, c.count_after);
  EXPECT_EQ(GetInstallerVar(block.get(), c.name, true), c.read_back);
  if (!c.log_has.empty()) {
    EXPECT_THAT(log.Text(), HasSubstr(c.log_has));
  }
}

// CaseMatters appends "temp" beside "TEMP", so the count becomes 2. FullBlockStillOverwrites
// succeeds because the name is found before the capacity test. The 31-byte name needs 34 bytes,
// more than its 32-byte slot.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerVarBlockTest,
    ::testing::Values(
        BlockCase{
            "AppendToEmpty", 4, 16, {}, "TEMP", "/tmp", true, 1, "/tmp", "Returning TEMP = '/tmp'"},
        BlockCase{"Overwrite",
                  4,
                  16,
                  {{"TEMP", "old"}},
                  "TEMP",
                  "new",
                  true,
                  1,
                  "new",
                  "Setting TEMP = 'new'"},
        BlockCase{"CaseMatters",
                  4,
                  16,
                  {{"TEMP", "upper"}},
                  "temp",
                  "lower",
                  true,
                  2,
                  "lower",
                  "Returning temp"},
        BlockCase{"CutToWidthLessOne",
                  4,
                  6,
                  {},
                  "V",
                  "abcdefgh",
                  true,
                  1,
                  "abcde",
                  "Value of V cut to 5 bytes"},
        BlockCase{"FullBlockRefusesAppend",
                  1,
                  16,
                  {{"A", "1"}},
                  "B",
                  "2",
                  false,
                  1,
                  "",
                  "Variable B not written: the variable block is full"},
        BlockCase{"FullBlockStillOverwrites", 1, 16, {{"A", "1"}}, "A", "2", true, 1, "2", ""},
        BlockCase{"NameLongerThanSlot",
                  4,
                  16,
                  {},
                  std::string(31, 'N'),
                  "x",
                  false,
                  0,
                  "",
                  "the name is longer than its slot"},
        BlockCase{"EmptyValue", 4, 16, {{"X", "1"}}, "X", "", true, 1, "", "Setting X = ''"}),
    [](const auto& info) { return std::string(info.param.label); });

// Both slots hold the same name, and the lookup stops at the first, so the read and the write both
// use slot 0 while slot 1 keeps its value.
TEST(InstallerVarBlock, ReadsAndWritesUseTheFirstOfTwoEqualSlots) {
  VarBlockForTests block;
  block.Set("A", "first");
  // A second slot of the same name, as an installer might leave it.
  InstallerVarBlock* b = block.get();
  // The counts of 4 and 7 bytes include each string's zero byte.
  std::memcpy(b->names + b->name_width, "%A%", 4);
  std::memcpy(b->values + b->value_width, "second", 7);
  b->count = 2;
  EXPECT_EQ(GetInstallerVar(b, "A", false), "first");
  SetInstallerVar(b, "A", "changed", false);
  EXPECT_EQ(ValueAt(b, 0), "changed");
  EXPECT_EQ(ValueAt(b, 1), "second");
}

TEST(InstallerVarBlock, CountBeyondCapacityIsNeverRead) {
  InstallerLogForTests log;
  VarBlockForTests block(2);
  block.Set("A", "1");
  block.get()->count = 1000;  // outside the contract: only the real slots are looked at
  // Only min(count, capacity) = 2 slots are scanned, and the append of Z is refused because count
  // is at or above capacity.
  EXPECT_EQ(GetInstallerVar(block.get(), "A", false), "1");
  EXPECT_EQ(GetInstallerVar(block.get(), "Z", false), "");
  EXPECT_FALSE(SetInstallerVar(block.get(), "Z", "x", false));
}

// A null block reads as empty and refuses every write, and the reason is logged.
TEST(InstallerVarBlock, NullBlockReadsEmptyAndRefusesWrites) {
  InstallerLogForTests log;
  EXPECT_EQ(GetInstallerVar(nullptr, "TEMP", true), "");
  EXPECT_FALSE(SetInstallerVar(nullptr, "TEMP", "x", true));
  EXPECT_THAT(log.Text(), HasSubstr("Variable TEMP not written: no variable block"));
}

TEST(InstallerVarBlock, PasswordValuesAreNeverTraced) {
  InstallerLogForTests log;
  VarBlockForTests block;
  // Each name is written twice, so both the append trace and the overwrite trace are checked; the
  // names appear in the log, but the value never does.
  for (const char* name : {"ADO_PASSWORD", "SA_Password", "PASSWORD"}) {
    SetInstallerVar(block.get(), name, "s3cr3t-value", true);  // append
    SetInstallerVar(block.get(), name, "s3cr3t-value", true);  // overwrite
    EXPECT_EQ(GetInstallerVar(block.get(), name, true), "s3cr3t-value");
  }
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("Reading ADO_PASSWORD"));
  EXPECT_THAT(text, HasSubstr("Setting SA_Password"));
  EXPECT_THAT(text, Not(HasSubstr("s3cr3t")));
}

// The block persists between exports: the next export finds the variables
// the first appended (it overwrites them in place), and an export of another
// kind leaves them as they were.
TEST(InstallerVarBlock, ValuesWrittenByOneExportAreReadByTheNext) {
  InstallerLogForTests log;
  VarBlockForTests block;
  block.Set("SERVICE_NAME", "no-such-service-\xE9");
  // The first call appends its result variables, and the count taken after it is the base for the
  // later checks.
  ASSERT_EQ(VrCheckForService(block.get()), -1);
  const uint32_t count = block.get()->count;
  EXPECT_THAT(log.Text(), HasSubstr("Returning SERVICE_INSTALLED = 'N'"));

  // With the result variable preset, the second call overwrites it: the count stays the same and
  // the trace reads "Setting".
  block.Set("SERVICE_INSTALLED", "preset by the installer");
  ASSERT_EQ(VrCheckForService(block.get()), -1);
  EXPECT_EQ(block.get()->count, count);
  EXPECT_THAT(log.Text(), HasSubstr("Setting SERVICE_INSTALLED = 'N'"));

  // A count of exactly two more shows that ISAPILoad only appended, and the service check's values
  // below still read as that export left them.
  ISAPILoad(block.get());  // no settings file: its own error variables are appended
  EXPECT_EQ(block.get()->count, count + 2);
  EXPECT_EQ(block.Get("SERVICE_INSTALLED"), "N");
  EXPECT_EQ(block.Get("SERVICE_RUNNING"), "N");
  EXPECT_EQ(GetInstallerVar(block.get(), "VRSERROR", false), "N");
  EXPECT_EQ(block.Get("SERVICE_NAME"), "no-such-service-\xE9");
}

// The logged line is the frame's no-block message, so each export returned through that path
// without running its body.
TEST(InstallerVarBlock, NullBlockMakesEveryExportReturnZero) {
  InstallerLogForTests log;
  for (auto* fn : {&CSLogging, &VrCheckForService, &ISAPILoad, &ISAPIUnload})
    EXPECT_EQ(fn(nullptr), 0);
  EXPECT_THAT(log.Text(), HasSubstr("ISAPILoad called without a variable block"));
}

}  // namespace
}  // namespace orva::setup
