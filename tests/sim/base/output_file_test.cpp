/*
 * Checks how OutputFile writes its content to each kind of destination. "-" and names for
 * descriptor 1 write through that descriptor; a regular file, or a link to one, is replaced from a
 * temporary file beside the final target; devices, FIFOs and sockets are written in place. Helpers
 * build the setting each test needs: standard output captured into a file, a changed working
 * directory, SIGPIPE ignored, a thread that reads a FIFO or socket, and a child process that gives
 * up root. Further tests cover refusals at construction, kept file modes, an uncommitted file
 * leaving the old content, a signal-time cleanup of every live temporary, and the cap on live
 * temporaries.
 */
#include "sim/base/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/base/input_error.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using namespace std::chrono_literals;
using dustwick::testing::TemporaryDirectory;

using dustwick::testing::readFile;

// Every temporary output file anywhere below `dir`, as paths relative to it.
std::vector<std::string> temporariesUnder(const std::string& dir) {
  std::vector<std::string> found;
  // A temporary is any entry whose name contains ".tmp-"; it is returned relative to dir, e.g.
  // "data/real.json.tmp-…", so tests can check which directory it sits in and which target it is
  // named after.
  for (const auto& entry : std::filesystem::recursive_directory_iterator{dir}) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
      found.push_back(std::filesystem::relative(entry.path(), dir).string());
    }
  }
  return found;
}

// The message of the InputError that `action` throws, or "" when it throws none.
std::string inputErrorOf(const std::function<void()>& action) {
  // Only InputError is caught; any other exception passes through and fails the test rather than
  // being read as a message.
  try {
    action();
  } catch (const InputError& e) {
    return e.what();
  }
  return {};
}

// lstat makes a link report itself rather than its target; a missing path gives 0, which fails
// every S_IS* check.
mode_t linkStatMode(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::string linkText(const std::string& path) {
  char buffer[4096];
  // readlink does not end the text with a null byte, so the count it returns sets the string's
  // length; an error gives "", which no expected target equals.
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string{} : std::string(buffer, static_cast<std::size_t>(n));
}

// A content that no single write(2) to a pipe takes whole, with every byte value in it.
std::string largeContent() {
  // 256 KiB is four times the 64 KiB a Linux pipe holds by default, so the writer has to loop over
  // partial writes before the reader gets all of it.
  std::string content(256 * 1024, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 256);
  return content;
}

// Points file descriptor 1 at a file for as long as it lives, as a shell's "> file" would.
class CapturedStandardOutput {
 public:
  explicit CapturedStandardOutput(std::string file) : file_{std::move(file)} {
    // stdout is flushed before descriptor 1 moves, so text already buffered goes to the old
    // destination; restore flushes again, so text printed during the capture lands in the file.
    std::fflush(stdout);
    const int sink = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // saved_ keeps the original descriptor 1 for restore; the sink's own descriptor is closed once
    // dup2 has copied it to 1, leaving descriptor 1 as the only holder of the file.
    saved_ = dup(STDOUT_FILENO);
    dup2(sink, STDOUT_FILENO);
    close(sink);
  }
  ~CapturedStandardOutput() { restore(); }
  CapturedStandardOutput(const CapturedStandardOutput&) = delete;
  CapturedStandardOutput& operator=(const CapturedStandardOutput&) = delete;

  std::string finish() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    // saved_ set to -1 marks the restore as done, so finish followed by the destructor restores
    // only once.
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::string file_;
  int saved_ = -1;
};

class WorkingDirectory {
 public:
  // The working directory belongs to the whole process, so relative paths such as "./-" resolve
  // inside dir until the destructor returns to the directory saved here.
  explicit WorkingDirectory(const std::string& dir) : saved_{std::filesystem::current_path()} {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// A write to a FIFO whose reader gave up then fails with EPIPE instead of ending the test run.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The previous action is kept so the destructor puts back whatever SIGPIPE handling was in
    // place before.
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// Reads `fd` until its writer is done or `deadline` passes. Returns what arrived and whether it
// ended with the writer closing. A FIFO opened without waiting reads 0 bytes also before its
// writer has come, but Linux reports POLLHUP only once a writer has come and gone.
std::pair<std::string, bool> readUntilEnd(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string received;
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    pollfd p{fd, POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The wait runs to the deadline plus one millisecond, because the cast truncates and a
    // remainder under 1 ms would otherwise become a zero wait that spins; a timeout or an error
    // just rechecks the deadline.
    if (poll(&p, 1, static_cast<int>(wait.count()) + 1) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    // This is the only way to return true; running out of time returns what came so far with
    // false, and the tests read that as a writer that never finished.
    if (n == 0 && (p.revents & POLLHUP) != 0) return {received, true};
  }
  return {received, false};
}

// Reads on its own thread whatever a writer sends to a FIFO or to a listening socket, for at most
// `limit`. The FIFO is opened without waiting before anyone writes, so the writer's open finds a
// reader at once; when the limit passes the reader closes, which fails a writer still writing
// rather than letting it wait forever.
class BackgroundReader {
 public:
  static std::unique_ptr<BackgroundReader> fifo(const std::string& path,
                                                std::chrono::milliseconds limit) {
    // O_NONBLOCK lets this open return with no writer present; null comes back when the open
    // fails, e.g. when no FIFO exists at path.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<BackgroundReader>{new BackgroundReader{fd, false, limit}};
  }
  static std::unique_ptr<BackgroundReader> socket(const std::string& path,
                                                  std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating null, so a path as long as the field is
    // refused.
    if (fd < 0 || path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind creates the socket file at path, which is why the socket test starts its listener
    // before OutputFile looks at the path; a backlog of 1 is enough for the single writer.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0) {
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<BackgroundReader>{new BackgroundReader{fd, true, limit}};
  }
  ~BackgroundReader() { finish(); }
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;

  // Blocks until the reading thread ends, about `limit` after construction at the latest, then
  // returns what was read and whether the writer closed.
  std::pair<std::string, bool> finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  BackgroundReader(int fd, bool listening, std::chrono::milliseconds limit) {
    // The thread captures this and writes result_ before it ends; finish reads result_ only after
    // join, so the two never touch it at the same time.
    thread_ = std::thread{[this, fd, listening, limit] {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      int from = fd;
      if (listening) {
        // For a socket, the thread waits up to limit for one connection and reads from the
        // accepted descriptor; with no connection in time, result_ stays empty and false.
        pollfd p{fd, POLLIN, 0};
        from = poll(&p, 1, static_cast<int>(limit.count())) == 1
                   ? accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)
                   : -1;
      }
      if (from >= 0) result_ = readUntilEnd(from, deadline);
      // Both the accepted descriptor and the FIFO or listening descriptor are closed here, which
      // is what makes a writer still writing fail once the limit passes.
      if (from != fd && from >= 0) close(from);
      close(fd);
    }};
  }

  std::pair<std::string, bool> result_;
  std::thread thread_;
};

// Runs `action` as a user that owns none of the test's files: in a child process that gives up
// root when the tests run as root, else right here. Returns what `action` returns, or nullopt
// when the child could not drop its privileges.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& action) {
  // When the process is not root, permission bits already bind the current user, so action runs in
  // this process.
  if (geteuid() != 0) return action();
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // setgid has to come before setuid, because once the user is no longer root the group can no
    // longer be changed.
    constexpr uid_t nobody = 65534;
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    const std::string result = action();
    const bool written =
        write(channel[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(written ? 0 : 3);
  }
  close(channel[1]);
  std::string result;
  char buffer[4096];
  // The parent reads until end of file, which comes once the child's write end closes; EINTR is
  // retried and any other error stops the reading.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Any status other than exit 0, including death by a signal, becomes nullopt, and the caller
  // turns that into a skipped test.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// The directory is listed after construction and again after destruction, so neither the
// constructor nor commit may create a file named "-" or any temporary in the working directory.
TEST(OutputFileStandardOutput, ADashWritesTheWholeContentToDescriptorOneAndCreatesNothing) {
  TemporaryDirectory dir, captureDir;
  const WorkingDirectory inside{dir.path()};
  const std::string content = largeContent();
  CapturedStandardOutput captured{captureDir.path() + "/stdout"};
  std::vector<std::string> afterConstruction;
  bool toStandardOutput = false;
  {
    OutputFile output{"-"};
    toStandardOutput = output.toStandardOutput();
    afterConstruction = dir.list();
    output.commit(content);
  }
  const std::string written = captured.finish();
  EXPECT_TRUE(toStandardOutput);
  EXPECT_TRUE(afterConstruction.empty());
  EXPECT_TRUE(dir.list().empty());
  EXPECT_EQ(written.size(), content.size());
  // Using EXPECT_TRUE on == means a failure does not print two 256 KiB strings.
  EXPECT_TRUE(written == content);
}

// "./-" names the same entry as "-" would, yet it is an ordinary file in the working directory:
// only the exact text "-" selects descriptor 1.
TEST(OutputFileStandardOutput, OnlyAPlainDashMeansStandardOutput) {
  TemporaryDirectory dir;
  const WorkingDirectory inside{dir.path()};
  OutputFile output{"./-"};
  EXPECT_FALSE(output.toStandardOutput());
  output.commit("a file named dash\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"-"});
  EXPECT_EQ(readFile(dir.path() + "/-"), "a file named dash\n");
}

TEST(OutputFileStandardOutput, DevStdoutAndLinksToItWriteThroughDescriptorOneInOrder) {
  struct Case {
    std::string name;
    std::string path;  // "@" at the start stands for the directory
  };
  const std::vector<Case> cases{{"/dev/stdout", "/dev/stdout"},
                                {"/dev/fd/1", "/dev/fd/1"},
                                {"/proc/self/fd/1", "/proc/self/fd/1"},
                                {"a link to /dev/stdout", "@/out.json"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir, captureDir;
    ASSERT_EQ(symlink("/dev/stdout", (dir.path() + "/out.json").c_str()), 0);
    const std::string path = c.path.starts_with('@') ? dir.path() + c.path.substr(1) : c.path;
    // A regular file on descriptor 1, as after "> file": reopening it by name would write at
    // offset 0 over what the descriptor wrote before, and replacing it would lose the rest.
    CapturedStandardOutput captured{captureDir.path() + "/stdout"};
    bool toStandardOutput = false;
    std::string error;
    // The writes before and after go straight to descriptor 1, so "before\nthe content\nafter\n"
    // comes out only if commit writes at that descriptor's current offset.
    ASSERT_EQ(write(STDOUT_FILENO, "before\n", 7), 7);
    {
      OutputFile output{path};
      toStandardOutput = output.toStandardOutput();
      error = inputErrorOf([&] { output.commit("the content\n"); });
    }
    ASSERT_EQ(write(STDOUT_FILENO, "after\n", 6), 6);
    const std::string written = captured.finish();
    EXPECT_TRUE(toStandardOutput);
    EXPECT_EQ(error, "");
    EXPECT_EQ(written, "before\nthe content\nafter\n");
    // Neither directory may gain an entry: no temporary beside the capture file, and out.json must
    // stay a link rather than be replaced by a regular file.
    EXPECT_EQ(captureDir.list(), std::vector<std::string>{"stdout"});
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.json"});
    EXPECT_TRUE(S_ISLNK(linkStatMode(dir.path() + "/out.json")));
  }
}

struct LinkCase {
  std::string name;
  // Each link as {its path, its target}; "@" at the start of a target stands for the directory.
  std::vector<std::pair<std::string, std::string>> links;
  std::string finalTarget;
  bool targetExists;
};

TEST(OutputFileLinks, TheFinalTargetIsReplacedFromBesideItAndEveryLinkStaysALink) {
  const std::vector<LinkCase> cases{
      {"absolute link", {{"links/out.json", "@/data/real.json"}}, "data/real.json", true},
      {"relative link, resolved from the link's own directory",
       {{"links/out.json", "../data/real.json"}},
       "data/real.json",
       true},
      {"chain of relative and absolute links",
       {{"links/out.json", "hop"}, {"links/hop", "@/data/hop"}, {"data/hop", "real.json"}},
       "data/real.json",
       true},
      {"dangling link into an existing directory",
       {{"links/out.json", "../data/new.json"}},
       "data/new.json",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir.path() + "/links");
    std::filesystem::create_directory(dir.path() + "/data");
    if (c.targetExists) dir.write(c.finalTarget, "old content\n");
    // Relative targets are stored exactly as written, so each resolves from its own link's
    // directory; the chain goes links/out.json, links/hop, data/hop, data/real.json.
    for (const auto& [link, target] : c.links) {
      const std::string text = target.starts_with('@') ? dir.path() + target.substr(1) : target;
      ASSERT_EQ(symlink(text.c_str(), (dir.path() + "/" + link).c_str()), 0);
    }
    const std::string content = largeContent();
    {
      OutputFile output{dir.path() + "/links/out.json"};
      // While output is still open there must be exactly one temporary, beside the final target
      // and named after it, e.g. "data/real.json.tmp-…" even when the file was opened through
      // links/out.json.
      const auto temporaries = temporariesUnder(dir.path());
      ASSERT_EQ(temporaries.size(), 1u);
      EXPECT_TRUE(temporaries.front().starts_with(c.finalTarget + ".tmp-")) << temporaries.front();
      output.commit(content);
    }
    // After commit each link keeps its exact target text, so the replacement landed on the final
    // file and not on any link along the way.
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(S_ISLNK(linkStatMode(dir.path() + "/" + link))) << link;
      const std::string text = target.starts_with('@') ? dir.path() + target.substr(1) : target;
      EXPECT_EQ(linkText(dir.path() + "/" + link), text) << link;
    }
    EXPECT_TRUE(S_ISREG(linkStatMode(dir.path() + "/" + c.finalTarget)));
    EXPECT_TRUE(readFile(dir.path() + "/" + c.finalTarget) == content);
    EXPECT_TRUE(temporariesUnder(dir.path()).empty());
  }
}

TEST(OutputFilePermissions, AReplacedFileKeepsItsModeAndANewFileGetsTheUmaskMode) {
  struct Case {
    std::string name;
    std::string path;     // opened, relative to the directory
    std::string target;   // the file written
    mode_t existingMode;  // 0: the file is new
    mode_t expected;
  };
  // The mask holds for the whole loop and is put back at the end; 0604 surviving shows it is not
  // applied to a replaced file's mode, while a new file's 0640 is 0666 with the 027 bits cleared.
  const mode_t previousMask = umask(027);
  const std::vector<Case> cases{
      {"existing file, written directly", "data/kept.json", "data/kept.json", 0604, 0604},
      {"existing file, written through a link", "out.json", "data/kept.json", 0600, 0600},
      {"setuid bit is not carried over", "data/kept.json", "data/kept.json", 04750, 0750},
      {"new file", "data/new.json", "data/new.json", 0, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir.path() + "/data");
    if (c.existingMode != 0) {
      dir.write(c.target, "old");
      ASSERT_EQ(chmod((dir.path() + "/" + c.target).c_str(), c.existingMode), 0);
    }
    // out.json exists in every case, but only the case that opens it writes through it; in the
    // new-file case it dangles, since data/kept.json is never made.
    ASSERT_EQ(symlink("data/kept.json", (dir.path() + "/out.json").c_str()), 0);
    OutputFile{dir.path() + "/" + c.path}.commit("new");
    EXPECT_EQ(readFile(dir.path() + "/" + c.target), "new");
    // The 07777 mask keeps the permission and special bits, so the setuid case checks that 04750
    // comes out as 0750.
    EXPECT_EQ(linkStatMode(dir.path() + "/" + c.target) & 07777, c.expected);
  }
  umask(previousMask);
}

TEST(OutputFileStreams, ADeviceIsWrittenInPlaceAndNeverReplaced) {
  struct Case {
    std::string name;
    std::string path;  // "@" at the start stands for the directory
  };
  const std::vector<Case> cases{{"/dev/null itself", "/dev/null"},
                                {"a link to /dev/null", "@/null-link"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    ASSERT_EQ(symlink("/dev/null", (dir.path() + "/null-link").c_str()), 0);
    const std::string path = c.path.starts_with('@') ? dir.path() + c.path.substr(1) : c.path;
    // The inode and device number of /dev/null are compared before and after, so a rename over it
    // or a new node in its place would show.
    struct stat before {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    {
      OutputFile output{path};
      EXPECT_FALSE(output.toStandardOutput());
      EXPECT_TRUE(temporariesUnder(dir.path()).empty());
      output.commit(largeContent());
    }
    struct stat after {};
    ASSERT_EQ(lstat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(S_ISLNK(linkStatMode(dir.path() + "/null-link")));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"null-link"});
    // /dev is scanned too, since a temporary beside the device would land there under a name
    // starting "null.tmp-".
    for (const auto& entry : std::filesystem::directory_iterator{"/dev"}) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("null.tmp-")) << entry.path();
    }
  }
}

TEST(OutputFileStreams, AFifoOrSocketGivesItsReaderExactlyTheContentAndStaysWhatItWas) {
  using Start =
      std::unique_ptr<BackgroundReader> (*)(const std::string&, std::chrono::milliseconds);
  struct Case {
    std::string name;
    bool fifo;
    Start startReader;
  };
  const std::vector<Case> cases{{"FIFO", true, &BackgroundReader::fifo},
                                {"listening socket", false, &BackgroundReader::socket}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/results";
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    // The socket's listener has to exist before the OutputFile looks at the path.
    auto reader = c.fifo ? nullptr : c.startReader(path, 10s);
    const std::string content = largeContent();
    // SIGPIPE is ignored for the whole case, so a reader closing at its limit turns an unfinished
    // write into an error rather than killing the test process.
    const SigpipeIgnored sigpipe;
    OutputFile output{path};
    EXPECT_FALSE(output.toStandardOutput());
    EXPECT_EQ(dir.list(), std::vector<std::string>{"results"});
    // The FIFO reader opens after OutputFile has looked at the path but before commit, so the open
    // inside commit finds a reader already waiting.
    if (c.fifo) reader = c.startReader(path, 10s);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(inputErrorOf([&] { output.commit(content); }), "");
    const auto [received, sawEnd] = reader->finish();
    // sawEnd needs the writer to have closed while output still exists, so commit must close its
    // descriptor to the stream, not only write every byte.
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(received.size(), content.size());
    EXPECT_TRUE(received == content);
    const mode_t mode = linkStatMode(path);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(mode) : S_ISSOCK(mode));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"results"});
  }
}

TEST(OutputFileRefusals, PathsThatCannotBeWrittenFailAtConstructionAndCreateNothing) {
  struct Case {
    std::string path;  // relative to the directory
    std::string reason;
  };
  const std::vector<Case> cases{
      {"data", std::strerror(EISDIR)},
      {"link-to-data", std::strerror(EISDIR)},
      {"missing/out.json", std::strerror(ENOENT)},
      {"dangling-into-missing", std::strerror(ENOENT)},
      {"data/file.txt/out.json", std::strerror(ENOTDIR)},
      {"loop-a", std::strerror(ELOOP)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir.path() + "/data");
    dir.write("data/file.txt", "kept");
    ASSERT_EQ(symlink("data", (dir.path() + "/link-to-data").c_str()), 0);
    ASSERT_EQ(symlink("missing/out.json", (dir.path() + "/dangling-into-missing").c_str()), 0);
    // loop-a and loop-b point at each other, so resolving either never ends and the error is
    // ELOOP.
    ASSERT_EQ(symlink("loop-b", (dir.path() + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir.path() + "/loop-b").c_str()), 0);
    const auto before = dir.list();
    const std::string path = dir.path() + "/" + c.path;
    // Each refusal is an InputError from the constructor alone, worded "<path>: cannot write:
    // <strerror text>"; the listing and data/file.txt must be the same afterwards.
    EXPECT_EQ(inputErrorOf([&] { OutputFile{path}; }), path + ": cannot write: " + c.reason);
    EXPECT_EQ(dir.list(), before);
    EXPECT_TRUE(temporariesUnder(dir.path()).empty());
    EXPECT_EQ(readFile(dir.path() + "/data/file.txt"), "kept");
  }
  // An empty name gets its own message, with no path and no reason.
  EXPECT_EQ(inputErrorOf([] { OutputFile{""}; }), "an output file name is empty");
}

TEST(OutputFileRefusals, WithoutPermissionTheConstructorFailsAndTheFileIsKept) {
  TemporaryDirectory dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.path() + "/locked");
  // locked is 0555, so nothing can be created in it; open is 0777, so only kept.json's own 0444
  // mode refuses the write, whether it is named directly or through link.json.
  ASSERT_EQ(chmod((dir.path() + "/locked").c_str(), 0555), 0);
  std::filesystem::create_directory(dir.path() + "/open");
  ASSERT_EQ(chmod((dir.path() + "/open").c_str(), 0777), 0);
  const std::string kept = dir.write("open/kept.json", "read-only");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
  ASSERT_EQ(symlink("kept.json", (dir.path() + "/open/link.json").c_str()), 0);

  const std::vector<std::string> paths{dir.path() + "/locked/out.json", kept,
                                       dir.path() + "/open/link.json"};
  // All three constructions run in one unprivileged call, and their messages are joined with
  // newlines so a single comparison checks them in order.
  const auto messages = runUnprivileged([&] {
    std::string all;
    for (const auto& path : paths) all += inputErrorOf([&] { OutputFile{path}; }) + "\n";
    return all;
  });
  if (!messages) GTEST_SKIP() << "could not run as an unprivileged user";
  std::string expected;
  for (const auto& path : paths) expected += path + ": cannot write: Permission denied\n";
  EXPECT_EQ(*messages, expected);
  EXPECT_EQ(readFile(kept), "read-only");
  EXPECT_TRUE(temporariesUnder(dir.path()).empty());
}

TEST(OutputFileWithoutCommit, AnExistingFileStaysByteIdenticalAndNoTemporaryRemains) {
  // The explicit length of 12 keeps the embedded null byte, the CR LF and the 0xff byte, and every
  // one of them must come through unchanged.
  const std::string old{"old\0bytes\r\n\xff", 12};
  for (const std::string opened : {"kept.bin", "link.bin"}) {
    SCOPED_TRACE(opened);
    TemporaryDirectory dir;
    const std::string kept = dir.write("kept.bin", old);
    ASSERT_EQ(symlink("kept.bin", (dir.path() + "/link.bin").c_str()), 0);
    {
      OutputFile output{dir.path() + "/" + opened};
      // Construction already makes the temporary while leaving the old content alone; destruction
      // without commit must remove it again.
      EXPECT_EQ(temporariesUnder(dir.path()).size(), 1u);
      EXPECT_TRUE(readFile(kept) == old);
    }
    EXPECT_TRUE(readFile(kept) == old);
    EXPECT_TRUE(S_ISLNK(linkStatMode(dir.path() + "/link.bin")));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"kept.bin", "link.bin"}));
  }
}

TEST(OutputFileSignalCleanup, AHandlerRemovesEveryLiveTemporaryAndLaterCommitsFailCleanly) {
  TemporaryDirectory dir;
  std::filesystem::create_directory(dir.path() + "/data");
  const std::string kept = dir.write("kept.json", "old");
  ASSERT_EQ(symlink("data/new.json", (dir.path() + "/link.json").c_str()), 0);

  struct sigaction cleanup {
  }, previous{};
  // The handler only calls removeTemporaryOutputFiles, as a real signal handler would; the
  // previous SIGUSR1 action is put back after the block.
  cleanup.sa_handler = [](int) { removeTemporaryOutputFiles(); };
  sigemptyset(&cleanup.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &cleanup, &previous), 0);
  {
    OutputFile direct{kept};
    auto throughLink = std::make_unique<OutputFile>(dir.path() + "/link.json");
    ASSERT_EQ(temporariesUnder(dir.path()).size(), 2u);
    // raise runs the handler before it returns, so both temporaries are gone by the next check.
    raise(SIGUSR1);
    EXPECT_TRUE(temporariesUnder(dir.path()).empty());
    // A commit after the cleanup fails with an InputError that names the removed temporary, and
    // kept.json keeps "old".
    EXPECT_EQ(inputErrorOf([&] { direct.commit("new"); }),
              kept + ": cannot write: its temporary file was removed");
    // Destroying the file opened through the link, after its temporary is gone, must leave data
    // empty and must not create new.json through the link.
    throughLink.reset();
  }
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(readFile(kept), "old");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"data", "kept.json", "link.json"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/data"));

  // The entries given back serve new output files as before.
  removeTemporaryOutputFiles();
  OutputFile{kept}.commit("new");
  EXPECT_EQ(readFile(kept), "new");
}

TEST(OutputFileSignalCleanup, AtMostSixteenTemporariesAreLiveAtOnce) {
  TemporaryDirectory dir;
  std::vector<std::unique_ptr<OutputFile>> open;
  // Sixteen files fill the table of live temporaries; the seventeenth file output is refused at
  // construction with its own message, and no seventeenth temporary is made.
  for (std::size_t i = 0; i < OutputFile::maxLiveTemporaries; ++i) {
    open.push_back(std::make_unique<OutputFile>(dir.path() + "/out" + std::to_string(i)));
  }
  ASSERT_EQ(OutputFile::maxLiveTemporaries, 16u);
  const std::string extra = dir.path() + "/extra";
  EXPECT_EQ(inputErrorOf([&] { OutputFile{extra}; }),
            extra + ": cannot write: more than 16 output files are open");
  EXPECT_EQ(temporariesUnder(dir.path()).size(), 16u);
  // Streams and standard output need no temporary file, so the full table does not limit them.
  EXPECT_EQ(inputErrorOf([] { OutputFile{"/dev/null"}.commit("x"); }), "");
  EXPECT_TRUE(OutputFile{"-"}.toStandardOutput());

  // Committing one file frees its entry, so the extra output can then be constructed and
  // committed.
  open.back()->commit("last");
  EXPECT_EQ(inputErrorOf([&] { OutputFile{extra}.commit("extra"); }), "");
  EXPECT_EQ(readFile(extra), "extra");
  // Destroying the other fifteen without commit removes their temporaries, leaving only extra and
  // out15, the one that was committed.
  open.clear();
  EXPECT_TRUE(temporariesUnder(dir.path()).empty());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"extra", "out15"}));
}

}  // namespace
}  // namespace dustwick::sim
