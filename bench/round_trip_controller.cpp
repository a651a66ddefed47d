// A controller program that only measures the protocol: it asks `now` N times (N its first
// argument, default 0), K to a line (its second, default 1, at most 100), then ends. One write and
// one read per line, as lean as a program can be.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

char gBuffer[8192];
std::size_t gHeld = 0;

// Consumes one line of the answers.
void readLine() {
  for (;;) {
    if (void* end = std::memchr(gBuffer, '\n', gHeld)) {
      const std::size_t used = static_cast<std::size_t>(static_cast<char*>(end) - gBuffer) + 1;
      std::memmove(gBuffer, gBuffer + used, gHeld - used);
      gHeld -= used;
      return;
    }
    const ssize_t n = ::read(0, gBuffer + gHeld, sizeof gBuffer - gHeld);
    if (n <= 0) std::exit(1);
    gHeld += static_cast<std::size_t>(n);
  }
}

void say(const char* line) {
  const std::size_t length = std::strlen(line);
  if (::write(1, line, length) != static_cast<ssize_t>(length)) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 0;
  const long perLine = argc > 2 ? std::clamp(std::atol(argv[2]), 1L, 100L) : 1;
  // "now;now;...;now\n" with perLine commands; a shorter last line is its tail.
  char line[4 * 100 + 1] = {};
  for (long i = 0; i < perLine; ++i)
    std::memcpy(line + 4 * i, i + 1 < perLine ? "now;" : "now\n", 4);
  readLine();  // the greeting
  for (long sent = 0; sent < count; sent += perLine) {
    const long commands = std::min(perLine, count - sent);
    say(line + 4 * (perLine - commands));
    readLine();
  }
  say("end\n");
  readLine();
  return 0;
}
