/*
 * Checks that an action runs once per Cancel only while registered, runs at once when registered
 * after a cancel, and is not registered without a token, and that the innermost scope's token is
 * the current one.
 */
#include "platform/cancel_token.h"

#include <gtest/gtest.h>

namespace orva::platform {
namespace {

TEST(CancelTokenTest, ActionsRunAtEveryCancelWhileRegistered) {
  auto token = std::make_shared<CancelToken>("client 1");
  int runs = 0;
  {
    CancelToken::Registration r = CancelToken::OnCancel(token, [&] { ++runs; });
    EXPECT_NO_THROW(token->ThrowIfCancelled());
    token->Cancel();
    token->Cancel();
    EXPECT_EQ(runs, 2);
  }
  // The registration has ended, so this Cancel runs nothing and runs stays 2.
  token->Cancel();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(token->Cancelled());
  EXPECT_THROW(token->ThrowIfCancelled(), ECallAbandoned);
  // Registered after the cancel: runs at once.
  CancelToken::Registration late = CancelToken::OnCancel(token, [&] { ++runs; });
  EXPECT_EQ(runs, 3);
  // Without a token nothing is registered.
  CancelToken::Registration none = CancelToken::OnCancel(nullptr, [&] { ++runs; });
  EXPECT_EQ(runs, 3);
}

TEST(CancelTokenTest, TheCurrentTokenIsTheInnermostScopes) {
  EXPECT_EQ(CurrentCancelToken(), nullptr);
  auto outer = std::make_shared<CancelToken>();
  auto inner = std::make_shared<CancelToken>();
  {
    CurrentCallScope a(outer);
    {
      CurrentCallScope b(inner);
      EXPECT_EQ(CurrentCancelToken(), inner);
    }
    EXPECT_EQ(CurrentCancelToken(), outer);
  }
  // Each scope restores the token before it, which is null here.
  EXPECT_EQ(CurrentCancelToken(), nullptr);
}

}  // namespace
}  // namespace orva::platform
