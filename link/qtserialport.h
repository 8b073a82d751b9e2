#pragma once
// QtSerialPort: SerialPort on Qt Serial Port.
//
// Create, use and destroy it on one thread that runs a Qt event loop (the link's worker): Qt
// moves the bytes between the device and its buffers from that loop. On Linux the driver is
// asked for low-latency mode when the port opens; a refusal (a pseudo-terminal) is ignored.

#include <QSerialPort>
#include <QTimer>

#include "link/serialport.h"

class QtSerialPort final : public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  bool Open(const std::string& device, int32_t speed, std::string& reason) override;
  void Close() override;
  bool IsOpen() const override;
  void Send(std::string_view text) override;
  size_t Read(char* buffer, size_t max) override;
  void SetSpeed(int32_t speed) override;

 private:
  void HandleError(QSerialPort::SerialPortError error);
  void HandleBytesWritten();
  bool HungUp();  // the device is gone: a pulled adapter, a pseudo-terminal's closed master
  void RequestLowLatency();

  QSerialPort port_;
  QTimer sendStall_;  // runs while bytes wait to go out; fires after 500 ms without progress
  bool lost_ = false;
  int quietFailures_ = 0;  // failures since the last byte moved, none of them a hang-up
};
