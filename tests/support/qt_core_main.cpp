// Tests that need a Qt event loop run inside a QCoreApplication (the link's worker needs one).
// The programs they start keep their run records in a folder of the test run's own, never in
// the user's log folder.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QTemporaryDir state;
  if (state.isValid()) qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
