// Extracting a verified package: its files land under the folder and nowhere else, and nothing
// there is overwritten.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "package_fixture.h"
#include "pack/packageextract.h"

namespace {

// A file that cannot be opened reads as "(missing)", so a comparison fails with a readable value
// instead of matching an empty file.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class PackageExtract : public ::testing::Test {
 protected:
  // An ASSERT failure in SetUp stops the test before its body runs, so every test starts with the
  // fixture's package read and verified under its own key.
  void SetUp() override {
    const auto read = ReadPackageBytes(source_.Bytes(), source_.Trusting());
    ASSERT_TRUE(read) << read.error();
    package_ = *read;
  }
  QString Path(const QString& name) const { return QDir(work_.path()).filePath(name); }

  SmallPackage source_;
  Package package_;
  // The temporary folder is removed with its contents when the fixture is destroyed, so each test
  // starts with an empty folder.
  QTemporaryDir work_;
};

TEST_F(PackageExtract, FilesAndTheirSubfoldersAreMadeInAPrivateFolder) {
  // ExtractPackage gives std::nullopt on success and a message otherwise.
  ASSERT_EQ(ExtractPackage(package_, Path("out").toStdString()), std::nullopt);
  struct stat status{};
  ASSERT_EQ(::stat(Path("out").toLocal8Bit().constData(), &status), 0);
  // Only the permission bits are compared: 0700 grants read, write and search to the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  for (const RawEntry& file : source_.files) {
    // fw/prom1.svf is among the files, so this also checks that the fw subfolder was created.
    EXPECT_EQ(ReadAll(Path("out/" + QString::fromStdString(file.name))), file.bytes) << file.name;
  }
}

TEST_F(PackageExtract, AnExistingFileStopsItBeforeAnythingIsWritten) {
  QDir(work_.path()).mkpath("out/fw");
  QFile existing(Path("out/fw/prom1.svf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();
  const auto problem = ExtractPackage(package_, Path("out").toStdString());
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("fw/prom1.svf: exists already; nothing was extracted"),
            std::string::npos)
      << *problem;
  // The existing file keeps its content, and the two other files are absent. Together these show
  // the check covers every file before any is written.
  EXPECT_EQ(ReadAll(Path("out/fw/prom1.svf")), "mine");
  EXPECT_FALSE(QFile::exists(Path("out/script.ini")));
  EXPECT_FALSE(QFile::exists(Path("out/boot.hex")));
}

// A link where a sub-folder goes would carry a file out of the folder: it is not followed.
TEST_F(PackageExtract, ALinkInPlaceOfASubfolderIsNotFollowed) {
  QDir(work_.path()).mkpath("out");
  QDir(work_.path()).mkpath("elsewhere");
  ASSERT_EQ(::symlink(Path("elsewhere").toLocal8Bit().constData(),
                      Path("out/fw").toLocal8Bit().constData()),
            0);
  const auto problem = ExtractPackage(package_, Path("out").toStdString());
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("fw/prom1.svf: its folder fw is not a folder; nothing was extracted"),
            std::string::npos)
      << *problem;
  // The link target stays empty, so nothing was written through the link.
  EXPECT_TRUE(QDir(Path("elsewhere")).isEmpty());
  EXPECT_FALSE(QFile::exists(Path("out/boot.hex")));
}

}  // namespace
