/*
 * Loads the math library twice to check that the cached handle returns, resolves cos through it,
 * and checks that a bad path gives nullptr with a reason naming it.
 */
#include "platform/os/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>

namespace orva::platform {
namespace {

TEST(SharedLibraryTest, LoadsOnceOrSaysWhy) {
  std::string why;
  void* math = LoadLibraryOnce("libm.so.6", why);
  ASSERT_NE(math, nullptr) << why;
  EXPECT_EQ(LoadLibraryOnce("libm.so.6", why), math);
  auto cosine = reinterpret_cast<double (*)(double)>(dlsym(math, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);

  EXPECT_EQ(LoadLibraryOnce("/nonexistent/libnothing.so", why), nullptr);
  EXPECT_NE(why.find("/nonexistent/libnothing.so"), std::string::npos) << why;
}

}  // namespace
}  // namespace orva::platform
