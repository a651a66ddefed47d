// A controller program that only measures the protocol: it asks `now` N times (N its argument,
// default 0), then ends. One write and one read per command, as lean as a program can be.
#include <unistd.h>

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
  readLine();  // the greeting
  for (long i = 0; i < count; ++i) {
    say("now\n");
    readLine();
  }
  say("end\n");
  readLine();
  return 0;
}
