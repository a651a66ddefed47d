#include "platform/report_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace dustwick {
namespace {

// Standard output is swapped for a pipe while one line is written, then restored. Whatever the
// pipe holds afterwards has left the stdio buffer: an unflushed line would not be there.
std::string captureOneLineFromStdout(std::string_view line) {
  std::fflush(stdout);
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0) return "<pipe failed>";
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);

  standardOutput()->writeLine(line);

  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string got;
  std::array<char, 256> buffer{};
  for (ssize_t n; (n = read(fds[0], buffer.data(), buffer.size())) > 0;) {
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  close(fds[0]);
  return got;
}

TEST(StdoutSink, WritesTheUtf8BytesAndFlushesEachLineAtOnce) {
  // "[Motors]좌회전" spelled out byte by byte, so a source or locale conversion cannot hide.
  EXPECT_EQ(captureOneLineFromStdout("[Motors]좌회전"),
            "[Motors]\xEC\xA2\x8C\xED\x9A\x8C\xEC\xA0\x84\n");
}

}  // namespace
}  // namespace dustwick
