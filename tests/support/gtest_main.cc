// The main of every GoogleTest executable. As GoogleTest's own, except that
// a run in which tests were skipped and none failed exits with 77, which
// CTest shows as skipped (SKIP_RETURN_CODE): a missing peer tool never
// passes for a check that ran.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  if (r == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return r;
}
