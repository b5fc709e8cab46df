// The list expansion over more items than the old fixed table of eight held:
// every item reaches F once and in order, with its optional documentation,
// and an empty list expands to nothing.
#include "dataservice/rpc/list_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva::dataservice::rpc {
namespace {

#define ORVA_TEST_NAME(Type, name, ...) std::string(#Type " " #name ":" ORVA_RPC_DOC(__VA_ARGS__))
#define ORVA_TEST_FIELD(Type, name, ...) Type name = 0;
#define ORVA_TEST_ITEMS                                                                      \
  (int, a), (int, b, "second"), (long, c), (int, d), (int, e), (int, f), (int, g), (int, h), \
      (int, i), (long, j, "tenth"), (int, k), (int, l)

TEST(ListExpansionTest, EveryItemInOrder) {
  const std::vector<std::string> names = {ORVA_RPC_MAP(ORVA_TEST_NAME, ORVA_TEST_ITEMS)};
  const std::vector<std::string> want = {
      "int a:", "int b:second", "long c:", "int d:",       "int e:", "int f:",
      "int g:", "int h:",       "int i:",  "long j:tenth", "int k:", "int l:"};
  EXPECT_EQ(names, want);

  struct Fields {
    ORVA_RPC_EACH(ORVA_TEST_FIELD, ORVA_TEST_ITEMS)
  } fields;
  fields.l = 12;  // the last of twelve members is declared
  EXPECT_EQ(fields.a + fields.j + fields.l, 12);

  const std::vector<std::string> none = {ORVA_RPC_MAP(ORVA_TEST_NAME)};
  EXPECT_TRUE(none.empty());
}

#undef ORVA_TEST_ITEMS
#undef ORVA_TEST_FIELD
#undef ORVA_TEST_NAME

}  // namespace
}  // namespace orva::dataservice::rpc
