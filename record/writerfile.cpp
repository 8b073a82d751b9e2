#include "record/writerfile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <QDir>
#include <QFileInfo>

std::shared_ptr<WriterFile> WriterFile::Create(WriterThread& writer, std::string path, Mode mode,
                                               FailureHandler onFailure) {
  std::shared_ptr<WriterFile> file(new WriterFile(writer, std::move(path), std::move(onFailure)));
  writer.Post([file, mode] { file->Open(mode); });
  return file;
}

WriterFile::WriterFile(WriterThread& writer, std::string path, FailureHandler onFailure)
    : writer_(writer), path_(std::move(path)), onFailure_(std::move(onFailure)) {}

// The last owner is a job on the writer thread (every job holds the file) or the owner once the
// jobs have run; the file is unbuffered, so closing it writes nothing.
WriterFile::~WriterFile() = default;

void WriterFile::Append(std::string text) {
  writer_.Post([self = shared_from_this(), text = std::move(text)] { self->AppendHere(text); });
}

void WriterFile::AppendHere(const std::string& text) {
  if (failed_) return;
  if (file_.write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size())) {
    Fail("cannot write " + file_.fileName().toStdString() + ": " +
         file_.errorString().toStdString());
  }
}

std::string WriterFile::WrittenPath() const {
  return failed_ || !file_.isOpen() ? std::string() : file_.fileName().toLocal8Bit().toStdString();
}

void WriterFile::Open(Mode mode) {
  const QString path = QString::fromLocal8Bit(path_);
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    Fail("cannot create the folder " + info.absolutePath().toStdString());
    return;
  }
  if (mode == Mode::Truncate) {
    file_.setFileName(path);
#ifndef _WIN32
    // Opening a named pipe nobody reads waits for a reader forever, and the end of the program
    // with it: it is written only when a reader is there.
    struct stat facts {};
    if (::stat(path_.c_str(), &facts) == 0 && S_ISFIFO(facts.st_mode)) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        Fail("cannot write " + path_ + ": " +
             (errno == ENXIO ? std::string("no process reads the named pipe")
                             : std::string(std::strerror(errno))));
        return;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Fail("cannot write " + path_ + ": " + file_.errorString().toStdString());
      }
      return;
    }
#endif
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
      Fail("cannot create " + path_ + ": " + file_.errorString().toStdString());
    }
    return;
  }
  // Two runs may start in the same second on the same port: the second gets a file of its own.
  const QString stem = info.absolutePath() + "/" + info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
  for (int attempt = 1;; ++attempt) {
    file_.setFileName(attempt == 1 ? path : stem + "-" + QString::number(attempt) + suffix);
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return;
    if (!file_.exists() || attempt >= 1000) break;
  }
  Fail("cannot create " + file_.fileName().toStdString() + ": " +
       file_.errorString().toStdString());
}

void WriterFile::Fail(const std::string& problem) {
  failed_ = true;
  if (file_.isOpen()) file_.close();
  if (onFailure_) onFailure_(problem);
}
