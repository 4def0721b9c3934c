// The test programs' main: the program under test abandons its workers and
// tasks when it ends (the process ends at once), so the test program ends the
// same way, without running static destructors under threads that may still
// be in an HTTP call. The leak check runs first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  if (status == 0 && __lsan_do_recoverable_leak_check() != 0) status = 1;
#endif
  std::fflush(nullptr);
  std::_Exit(status);
}
