#include "sim/ptyserver.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "hex/hex.h"
#include "portclient.h"
#include "sim/device.h"
#include "sim/wireclock.h"
#include "support/time_limit.h"
#include "sync_reply.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTestLimit{10000};

// The server publishes its counts just after its writes: wait until they show what the port saw.
PtyServer::LinkRecord RecordWhen(const PtyServer& server,
                                 const std::function<bool(const PtyServer::LinkRecord&)>& ready) {
  const auto deadline = Clock::now() + kReadLimit;
  PtyServer::LinkRecord record = server.Record();
  while (!ready(record) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
    record = server.Record();
  }
  return record;
}

std::unique_ptr<PtyServer> Serve(const DeviceOptions& options) {
  auto server = std::make_unique<PtyServer>(options);
  std::string error;
  EXPECT_TRUE(server->Start(&error)) << error;
  EXPECT_EQ(server->SlavePath().rfind("/dev/pts/", 0), 0u) << server->SlavePath();
  return server;
}

TEST(PtyServerTest, SyncOverThePseudoTerminalAndRestartOnReopen) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.noise = "ab";
  auto server = Serve(options);
  // Nobody has the port open yet: the device does not call into the void.
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(server->Record().bytesOut, 0u);

  {
    PortClient port(server->SlavePath());
    ASSERT_TRUE(port.IsOpen());
    const std::string call = port.ReadUntil("%");
    ASSERT_FALSE(call.empty()) << "no call";
    EXPECT_EQ(call.back(), '%');
    ASSERT_NO_FATAL_FAILURE(port.Write("%"));
    EXPECT_EQ(port.ReadUntil(".").back(), '.');  // calls may cross the answer on the line
    ASSERT_NO_FATAL_FAILURE(port.Write("19"));
    EXPECT_EQ(port.ReadUntil(kSyncReply), kSyncReply);
    ASSERT_NO_FATAL_FAILURE(port.Write("NP"));
    EXPECT_EQ(port.ReadUntil("."), ".");
  }
  // A new opening is a new start: the noise and the call again.
  PortClient again(server->SlavePath());
  ASSERT_TRUE(again.IsOpen());
  const std::string call = again.ReadUntil("ab%");
  EXPECT_EQ(call.substr(call.size() >= 3 ? call.size() - 3 : 0), "ab%");
  ASSERT_NO_FATAL_FAILURE(again.Write("%"));
  EXPECT_EQ(again.ReadUntil(".").back(), '.');
  ASSERT_NO_FATAL_FAILURE(again.Write("20"));
  EXPECT_EQ(again.ReadUntil(kSyncReply), kSyncReply);
  server->Stop();
}

TEST(PtyServerTest, SplitRepliesWithNulsAndRecordedTraffic) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.split = true;
  options.nul = true;
  options.record = true;
  auto server = Serve(options);
  PortClient port(server->SlavePath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_NE(port.ReadUntil("%").find('%'), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  const std::string ackNul(".\0", 2);
  EXPECT_TRUE(EndsWith(port.ReadUntil(ackNul), ackNul));  // calls carry no NUL, replies do
  const auto before = RecordWhen(*server, [](const PtyServer::LinkRecord& r) {
    return r.bytesIn == 1 && r.acknowledgements.size() == 1;  // "%" in, "." out
  });
  ASSERT_NO_FATAL_FAILURE(port.Write("19"));
  int reads = 0;
  const std::string expected = kSyncReply + std::string(1, '\0');
  const std::string reply = port.ReadCount(expected.size(), kReadLimit, &reads);
  EXPECT_EQ(reply, expected);
  EXPECT_GE(reads, 2);  // ten bytes 5 ms apart cannot all come in one read
  const auto after = RecordWhen(*server, [&](const PtyServer::LinkRecord& r) {
    return r.bytesOut - before.bytesOut >= reply.size();
  });
  EXPECT_EQ(after.bytesIn - before.bytesIn, 2u);
  EXPECT_EQ(after.bytesOut - before.bytesOut, reply.size());
  EXPECT_EQ(after.lineStarts.size() - before.lineStarts.size(), 1u);  // "19" is one line
  // The reply carries two "." pieces, each written on its own.
  EXPECT_EQ(after.acknowledgements.size() - before.acknowledgements.size(), 2u);
  server->Stop();
}

TEST(PtyServerTest, PacedRepliesComeNoEarlierThanOnARealLine) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.pace = true;
  auto server = Serve(options);
  PortClient port(server->SlavePath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_NE(port.ReadUntil("%").find('%'), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  port.ReadUntil(".");
  ASSERT_NO_FATAL_FAILURE(port.Write("19"));
  ASSERT_EQ(port.ReadUntil(kSyncReply), kSyncReply);
  // "D4" (2 bytes) answered with 18: the whole reply cannot be here before 20 byte times.
  const auto sent = Clock::now();
  ASSERT_NO_FATAL_FAILURE(port.Write("D4"));
  const std::string reply = port.ReadCount(18);
  ASSERT_EQ(reply.size(), 18u);
  ASSERT_EQ(reply.back(), '.');
  EXPECT_GE(port.LastRead() - sent, WireClock::WireTime(20, kFastSpeed));
  // At the slow speed the same takes three times as long.
  ASSERT_NO_FATAL_FAILURE(port.Write("S4"));
  port.ReadUntil(".");
  ASSERT_NO_FATAL_FAILURE(port.Write("P4"));
  ASSERT_NO_FATAL_FAILURE(port.Write(":00000001FF\r\n"));
  const auto slowSent = Clock::now();
  ASSERT_EQ(port.ReadUntil("."), ".");
  EXPECT_GE(port.LastRead() - slowSent, WireClock::WireTime(12, kSlowSpeed));
  server->Stop();
}

TEST(PtyServerTest, SilentDeviceWritesNothing) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.silent = true;
  auto server = Serve(options);
  PortClient port(server->SlavePath());
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ReadFor(milliseconds(300)), "");
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  EXPECT_EQ(port.ReadFor(milliseconds(100)), "");
  const auto record =
      RecordWhen(*server, [](const PtyServer::LinkRecord& r) { return r.bytesIn >= 1; });
  EXPECT_EQ(record.bytesIn, 1u);
  EXPECT_EQ(record.bytesOut, 0u);
  server->Stop();
}

TEST(PtyServerTest, HangsUpOnTheChosenLineAndTheNodeGoes) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.hangUpAtLine = 2;
  auto server = Serve(options);
  const std::string path = server->SlavePath();
  PortClient port(path);
  ASSERT_TRUE(port.IsOpen());
  ASSERT_NE(port.ReadUntil("%").find('%'), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  ASSERT_EQ(port.ReadUntil(".").back(), '.');
  ASSERT_NO_FATAL_FAILURE(port.Write("19"));
  ASSERT_EQ(port.ReadUntil(kSyncReply), kSyncReply);
  ASSERT_NO_FATAL_FAILURE(port.Write("PB"));
  ASSERT_EQ(port.ReadUntil(".."), "..");
  const std::string line = MakeHexRecord(kRecordData, 0x4000, "0102") + "\r\n";
  ASSERT_NO_FATAL_FAILURE(port.Write(line));
  ASSERT_EQ(port.ReadUntil("."), ".");
  EXPECT_FALSE(server->HungUp());
  EXPECT_FALSE(port.HungUp());

  ASSERT_NO_FATAL_FAILURE(port.Write(line + "NP"));
  const auto deadline = Clock::now() + kReadLimit;
  while (!port.HungUp() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(port.HungUp());
  EXPECT_TRUE(server->HungUp());
  EXPECT_EQ(port.ReadFor(milliseconds(50)), "");  // nothing answers the line or the NP
  EXPECT_FALSE(std::filesystem::exists(path));    // the node went with the other end
  server->Stop();
}

TEST(PtyServerTest, WithStrictSpeedOnlyAPortAtTheDevicesSpeedGetsThrough) {
  TimeLimit limit(kTestLimit);
  DeviceOptions options;
  options.strictSpeed = true;
  auto server = Serve(options);
  PortClient port(server->SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.SetSpeed(B19200);
  // The boot loader calls at 57600 bit/s: read at 19200 its "%" comes out as something else,
  // and the answer is lost on the device's side.
  const std::string garbled = port.ReadCount(1);  // the first call, however late it comes
  ASSERT_FALSE(garbled.empty());
  EXPECT_EQ(garbled.find('%'), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  EXPECT_EQ(port.ReadFor(milliseconds(150)).find('.'), std::string::npos);
  // At the right speed the dialogue goes on, into a slow transfer and out of it.
  port.SetSpeed(B57600);
  ASSERT_NE(port.ReadUntil("%").find('%'), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(port.Write("%"));
  ASSERT_EQ(port.ReadUntil(".").back(), '.');
  ASSERT_NO_FATAL_FAILURE(port.Write("19"));
  ASSERT_EQ(port.ReadUntil(kSyncReply), kSyncReply);
  ASSERT_NO_FATAL_FAILURE(port.Write("S4"));
  ASSERT_EQ(port.ReadUntil("."), ".");
  ASSERT_NO_FATAL_FAILURE(port.Write("NP"));  // still at 57600: not heard
  EXPECT_EQ(port.ReadFor(milliseconds(100)), "");
  port.SetSpeed(B19200);
  ASSERT_NO_FATAL_FAILURE(port.Write("P4:00000001FF\r\n"));
  EXPECT_EQ(port.ReadUntil("."), ".");  // the end record, taken at the slow speed
  port.SetSpeed(B57600);
  ASSERT_NO_FATAL_FAILURE(port.Write("NP"));
  EXPECT_EQ(port.ReadUntil("."), ".");
  server->Stop();
}

TEST(PtyServerTest, StopsWhileTheProgramHoldsThePortOpen) {
  TimeLimit limit(kTestLimit);
  auto server = Serve({});
  PortClient port(server->SlavePath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_NE(port.ReadUntil("%").find('%'), std::string::npos);
  server->Stop();
  server->Stop();  // idempotent
}

}  // namespace
}  // namespace sim
