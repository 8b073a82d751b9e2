#include "link/qtserialport.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

constexpr int kSendStallMs = 500;
// Bytes Qt may hold for the worker before it stops reading the device; beyond it the driver's
// own queue (and a pseudo-terminal's writer) waits. Bounds memory against a flooding device.
constexpr qint64 kReadBufferBytes = 64 * 1024;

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
    reason = port_.errorString().toStdString();
    if (port_.error() == QSerialPort::PermissionError) {
#ifdef Q_OS_LINUX
      reason += " (the user may need to be a member of the dialout group)";
#endif
    }
    port_.clearError();
    return false;
  }
  lost_ = false;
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
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void QtSerialPort::SetSpeed(int32_t speed) {
  if (!IsOpen()) return;
  port_.setBaudRate(speed);
  port_.clear(QSerialPort::AllDirections);
  sendStall_.stop();
}

void QtSerialPort::HandleBytesWritten() {
  if (port_.bytesToWrite() > 0) {
    sendStall_.start();  // progress: the 500 ms start again
  } else {
    sendStall_.stop();
  }
}

void QtSerialPort::HandleError(QSerialPort::SerialPortError error) {
  // A pulled adapter gives ResourceError; the slave of a pseudo-terminal whose master closed
  // reads and writes with errors. Either way the device is gone: the owner closes the port.
  const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                    error == QSerialPort::WriteError;
  if (!gone || lost_ || !port_.isOpen()) return;
  lost_ = true;
  sendStall_.stop();
  // Queued, so the owner never hears of it inside one of this port's own operations.
  QTimer::singleShot(0, &port_, [this] {
    if (OnLost) OnLost();
  });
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
