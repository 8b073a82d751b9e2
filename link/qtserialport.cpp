#include "link/qtserialport.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include "link/openfailure.h"

namespace {

constexpr int kSendStallMs = 500;
// Bytes Qt may hold for the worker before it stops reading the device; beyond it the driver's
// own queue (and a pseudo-terminal's writer) waits. Bounds memory against a flooding device.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Failures in a row without a hang-up after which the device counts as gone all the same, so
// that a port failing for good cannot keep the worker busy.
constexpr int kMaxQuietFailures = 8;

}  // namespace

QtSerialPort::QtSerialPort() {
  sendStall_.setSingleShot(true);
  sendStall_.setInterval(kSendStallMs);
  QObject::connect(&sendStall_, &QTimer::timeout, &port_,
                   [this] { port_.clear(QSerialPort::Output); });
  QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
    if (OnReadable) OnReadable();
  });
  QObject::connect(&port_, &QSerialPort::bytesWritten, &port_,
                   [this](qint64) { HandleBytesWritten(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                   [this](QSerialPort::SerialPortError error) { HandleError(error); });
}

QtSerialPort::~QtSerialPort() {
  Close();
}

bool QtSerialPort::Open(const std::string& device, int32_t speed, std::string& reason) {
  Close();
  port_.setPortName(QString::fromStdString(device));
  port_.setBaudRate(speed);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  port_.setReadBufferSize(kReadBufferBytes);
  if (!port_.open(QIODevice::ReadWrite)) {
    reason = ExplainOpenFailure(device, port_.error() == QSerialPort::PermissionError,
                                port_.errorString().toStdString());
    port_.clearError();
    return false;
  }
  lost_ = false;
  quietFailures_ = 0;
  // Modem lines and low latency are refused by pseudo-terminals; neither matters for the data.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(true);
  RequestLowLatency();
  port_.clear(QSerialPort::AllDirections);
  port_.clearError();
  return true;
}

void QtSerialPort::Close() {
  sendStall_.stop();
  if (port_.isOpen()) port_.close();
  port_.clearError();
  lost_ = false;
}

bool QtSerialPort::IsOpen() const {
  return port_.isOpen() && !lost_;
}

void QtSerialPort::Send(std::string_view text) {
  if (!IsOpen() || text.empty()) return;
  port_.write(text.data(), static_cast<qint64>(text.size()));
  if (!sendStall_.isActive()) sendStall_.start();
  // Out now rather than on the event loop's next turn: the device answers every line and the
  // program waits for that answer, so each turn saved shortens every exchange.
  port_.flush();
}

size_t QtSerialPort::Read(char* buffer, size_t max) {
  if (!IsOpen()) return 0;
  const qint64 n = port_.read(buffer, static_cast<qint64>(max));
  if (n <= 0) return 0;
  quietFailures_ = 0;
  return static_cast<size_t>(n);
}

void QtSerialPort::SetSpeed(int32_t speed) {
  if (!IsOpen()) return;
  port_.setBaudRate(speed);
  port_.clear(QSerialPort::AllDirections);
  sendStall_.stop();
}

void QtSerialPort::HandleBytesWritten() {
  quietFailures_ = 0;
  if (port_.bytesToWrite() > 0) {
    sendStall_.start();  // progress: the 500 ms start again
  } else {
    sendStall_.stop();
  }
}

void QtSerialPort::HandleError(QSerialPort::SerialPortError error) {
  // A pulled adapter gives ResourceError; the slave of a pseudo-terminal whose master closed
  // reads and writes with errors. Either way the terminal is hung up, the device is gone and
  // the owner closes the port.
  const bool failed = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                      error == QSerialPort::WriteError;
  if (!failed || lost_ || !port_.isOpen()) return;
  if (!HungUp() && ++quietFailures_ < kMaxQuietFailures) {
    // Qt also reports a read that found nothing, with whatever errno was left over: after a
    // speed switch emptied the queue whose bytes had woken it, for one. The device is still
    // there. The owner reads again, which also re-arms the notification Qt may have turned off.
    port_.clearError();
    QTimer::singleShot(0, &port_, [this] {
      if (OnReadable) OnReadable();
    });
    return;
  }
  lost_ = true;
  sendStall_.stop();
  // Queued, so the owner never hears of it inside one of this port's own operations.
  QTimer::singleShot(0, &port_, [this] {
    if (OnLost) OnLost();
  });
}

bool QtSerialPort::HungUp() {
#ifdef Q_OS_UNIX
  pollfd state{static_cast<int>(port_.handle()), POLLIN | POLLOUT, 0};
  return ::poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
  return true;  // no cheap test: every failure counts
#endif
}

void QtSerialPort::RequestLowLatency() {
#ifdef Q_OS_LINUX
  // USB adapters otherwise hold each reply back up to 16 ms.
  const int fd = static_cast<int>(port_.handle());
  serial_struct settings{};
  if (::ioctl(fd, TIOCGSERIAL, &settings) == 0) {
    settings.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &settings);
  }
#endif
}
