#include "record/writerfile.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "support/temp_folder.h"

namespace {

std::string Contents(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll().toStdString();
}

// The failures a file reported, collected from the writer thread.
struct Failures {
  std::mutex lock;
  std::vector<std::string> problems;
  WriterFile::FailureHandler Handler() {
    return [this](const std::string& problem) {
      std::lock_guard held(lock);
      problems.push_back(problem);
    };
  }
};

TEST(WriterFile, ANewFileNeverReplacesOneOfTheSameName) {
  TempFolder folder;
  const std::string path = folder.Path() + "runs/2026-12-15T14-03-22_COM1.log";
  Failures failures;
  {
    WriterThread writer;
    for (const char* text : {"first\n", "second\n", "third\n"}) {
      WriterFile::Create(writer, path, WriterFile::Mode::Unique, failures.Handler())->Append(text);
    }
  }
  EXPECT_EQ(Contents(path), "first\n");
  EXPECT_EQ(Contents(folder.Path() + "runs/2026-12-15T14-03-22_COM1-2.log"), "second\n");
  EXPECT_EQ(Contents(folder.Path() + "runs/2026-12-15T14-03-22_COM1-3.log"), "third\n");
  EXPECT_TRUE(failures.problems.empty());
}

TEST(WriterFile, TruncateEmptiesAFileAndAppendsInOrder) {
  TempFolder folder;
  const std::string path = folder.Path() + "trace.txt";
  folder.Write("trace.txt", {"old contents"});
  Failures failures;
  {
    WriterThread writer;
    auto file = WriterFile::Create(writer, path, WriterFile::Mode::Truncate, failures.Handler());
    for (int i = 0; i < 100; ++i) file->Append(std::to_string(i) + ",");
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(Contents(path), expected);
  EXPECT_TRUE(failures.problems.empty());
}

// Text is written as it is handed over: a reader sees it before the file is closed, as someone
// looking at the record of a run that was killed would.
TEST(WriterFile, WhatIsHandedOverIsOnDiskOnceTheWriterHasRunIt) {
  TempFolder folder;
  const std::string path = folder.Path() + "run.log";
  WriterThread writer;
  auto file = WriterFile::Create(writer, path, WriterFile::Mode::Unique, {});
  file->Append("header\n");
  writer.Drain();
  EXPECT_EQ(Contents(path), "header\n");
  file->Append("line\n");
  writer.Drain();
  EXPECT_EQ(Contents(path), "header\nline\n");
}

TEST(WriterFile, AFolderThatCannotBeMadeIsReportedOnceAndTheTextDropped) {
  TempFolder folder;
  folder.Write("plain-file", {"not a folder"});
  Failures failures;
  {
    WriterThread writer;
    auto file = WriterFile::Create(writer, folder.Path() + "plain-file/runs/x.log",
                                   WriterFile::Mode::Unique, failures.Handler());
    file->Append("one\n");
    file->Append("two\n");
  }
  ASSERT_EQ(failures.problems.size(), 1u);
  EXPECT_NE(failures.problems[0].find("plain-file/runs"), std::string::npos)
      << failures.problems[0];
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "plain-file/runs"));
}

TEST(WriterThread, DrainWaitsForEveryJobPostedBefore) {
  WriterThread writer;
  std::vector<int> done;  // written by the writer thread, read after Drain
  for (int i = 0; i < 1000; ++i) writer.Post([&done, i] { done.push_back(i); });
  writer.Drain();
  ASSERT_EQ(done.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
}

}  // namespace
