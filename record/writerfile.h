#pragma once
// WriterFile: a text file that only a WriterThread touches. The owner (the GUI thread) hands it
// text and returns at once; creating the folder and the file and writing happen in jobs on the
// writer thread, in order. Nothing is buffered in the program: each piece of text goes to the
// system as its job runs, so a program that is killed leaves what it had handed over. When the
// folder or the file cannot be written, the failure is reported once and the text given
// afterwards is dropped: a record that cannot be written never holds up a run.

#include <QFile>

#include <functional>
#include <memory>
#include <string>

#include "record/writerthread.h"

class WriterFile : public std::enable_shared_from_this<WriterFile> {
 public:
  enum class Mode {
    Unique,    // a new file: when `path` exists, "-2", "-3", ... go in front of its extension
    Truncate,  // `path` itself, emptied
  };
  // Called on the writer thread with what went wrong, e.g. "cannot create /x/y.log: Permission
  // denied".
  using FailureHandler = std::function<void(const std::string& problem)>;

  // Posts the creation of the file (and of its folder); gives at once.
  static std::shared_ptr<WriterFile> Create(WriterThread& writer, std::string path, Mode mode,
                                            FailureHandler onFailure);
  ~WriterFile();
  WriterFile(const WriterFile&) = delete;
  WriterFile& operator=(const WriterFile&) = delete;

  // Posts `text` to be appended. Any thread but the writer's.
  void Append(std::string text);
  // Appends at once: only from a job running on the writer thread.
  void AppendHere(const std::string& text);
  // The file as created ("-2" and so on included); empty when it could not be. Only once the
  // writer has run the jobs posted so far (WriterThread::Drain), or from a job.
  std::string WrittenPath() const;

 private:
  WriterFile(WriterThread& writer, std::string path, FailureHandler onFailure);
  void Open(Mode mode);  // on the writer thread
  void Fail(const std::string& problem);

  WriterThread& writer_;
  const std::string path_;
  const FailureHandler onFailure_;
  // The writer thread's alone.
  QFile file_;
  bool failed_ = false;
};
