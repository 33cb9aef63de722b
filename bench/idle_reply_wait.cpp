// Measures the CPU time a ReadReply spends waiting on a server that accepts
// the connection and never answers, until the configured time-out ends it.
// Usage: idle_reply_wait [seconds]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "settings/Settings.h"
#include "engine/FTPSocket.h"
#include "platform/MessagePump.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace {

// Adds the calling thread's user and system CPU time and returns milliseconds. For example, 1 s
// and 500 µs gives 1000.5.
double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  // With no argument the time-out is 5 seconds; atoi of a non-number gives 0.
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  test::TempRegistry registry;
  // The time-out is written to the temporary settings before the socket exists, and it is what
  // ends ReadReply.
  WriteProfileInt(kSettingsSection, "ConnectTimeout", seconds);
  test::FakeFtpServer server;
  // An empty greeting leaves the server silent after it accepts the connection.
  server.SetGreeting({});

  CFTPSocket socket(nullptr, 0);
  if (!socket.Create()) return 1;
  socket.Connect("127.0.0.1", server.Port());
  while (!socket.IsConnected()) MessagePump::Current().PumpOnce(100);

  double cpuBefore = ThreadCpuMs();
  uint64_t start = TickCount();
  const bool answered = socket.ReadReply(0).Arrived();
  uint64_t wall = TickCount() - start;
  // The CPU time counts this thread only, which is the one waiting in ReadReply.
  double cpu = ThreadCpuMs() - cpuBefore;
  std::printf("ReadReply on a silent server: %s after %llu ms wall, %.2f ms CPU (%.4f%% of one core)\n",
              answered ? "answered" : "timed out", static_cast<unsigned long long>(wall), cpu,
              100.0 * cpu / static_cast<double>(wall));
  // Exit status 1 means a reply arrived, which a silent server should never cause.
  return answered ? 1 : 0;
}
