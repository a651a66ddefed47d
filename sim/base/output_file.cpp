#include "sim/base/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw InputError{path + ": cannot write: " + reason};
}

[[noreturn]] void fail(const std::string& path, int error) {
  fail(path, std::strerror(error));
}

// The errno of the failure, or 0 once everything is written.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// While a temporary file is created, renamed or removed, the table entry and the file must change
// together: a signal handled in between would leave a file no one removes, or unlink a name after
// it was given back. Blocking the signals on this thread for those few calls keeps them together.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// The table of live temporary files. removeTemporaryOutputFiles() runs in signal handlers, so it
// may neither allocate nor lock: the names live in fixed buffers, and each entry's state is a
// lock-free atomic that says whether its name may be read.
enum SlotState : int {
  kFree,
  kClaimed,   // its owner is writing the name or creating the file
  kLive,      // the name is a temporary file to be removed on a signal
  kRemoving,  // a handler is unlinking it
  kRemoved,   // a handler unlinked it; the owner must not commit
};

struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};
static_assert(std::atomic<int>::is_always_lock_free);

constinit TemporarySlot temporarySlots[OutputFile::maxLiveTemporaries]{};

int claimSlot() {
  for (std::size_t i = 0; i < OutputFile::maxLiveTemporaries; ++i) {
    int expected = kFree;
    if (temporarySlots[i].state.compare_exchange_strong(expected, kClaimed)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Gives the entry back and returns the state it had. A handler busy with it can only be on
// another thread, as signals are blocked on this one, so waiting for it ends.
int releaseSlot(int slot) {
  auto& state = temporarySlots[static_cast<std::size_t>(slot)].state;
  int current = state.load();
  while (current == kRemoving || !state.compare_exchange_weak(current, kFree)) {
    if (current == kRemoving) {
      std::this_thread::yield();
      current = state.load();
    }
  }
  return current;
}

// This process's descriptor that a /proc link in `directory` named `name` stands for, or -1 when
// the link belongs to another process or is no descriptor link.
int ownDescriptor(const std::string& directory, const std::string& name) {
  struct stat linkDirectory {};
  if (stat(directory.c_str(), &linkDirectory) != 0) return -1;
  bool own = false;
  for (const char* fds : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat info {};
    own = own || (stat(fds, &info) == 0 && info.st_dev == linkDirectory.st_dev &&
                  info.st_ino == linkDirectory.st_ino);
  }
  int descriptor = -1;
  const char* end = name.data() + name.size();
  const auto [last, error] = std::from_chars(name.data(), end, descriptor);
  return own && error == std::errc{} && last == end ? descriptor : -1;
}

struct FinalTarget {
  std::string path;
  bool throughProc = false;  // the chain ends at a link in /proc
  int descriptor = -1;       // ... which is one of this process's open descriptors
};

// Where the link chain starting at `path` ends. A link in /proc names an open file description
// rather than a path (it may read "pipe:[123]" or "/x (deleted)"), so the chain ends there: the
// file behind it can only be written through it. /dev/stdout and /dev/fd/N lead to such links.
FinalTarget finalTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel allows before ELOOP
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {current};
    const std::size_t slash = current.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : current.substr(0, slash);
    struct statfs fs {};
    if (statfs(directory.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
      return {current, true, ownDescriptor(directory, name)};
    }
    if (links == kMaxLinks) fail(path, ELOOP);
    char buffer[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0) fail(path, errno);
    if (static_cast<std::size_t>(n) == sizeof buffer) fail(path, ENAMETOOLONG);
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next.front() != '/' && slash != std::string::npos) next.insert(0, current, 0, slash + 1);
    current = std::move(next);
  }
}

// Fails unless `descriptor` is open for writing.
void checkWritableDescriptor(const std::string& name, int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) fail(name, errno);
  if ((flags & O_ACCMODE) == O_RDONLY) fail(name, EBADF);
}

}  // namespace

void removeTemporaryOutputFiles() noexcept {
  for (auto& slot : temporarySlots) {
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kRemoving)) {
      unlink(slot.path);
      slot.state.store(kRemoved);
    }
  }
}

OutputFile::OutputFile(std::string path) : path_{std::move(path)} {
  if (path_.empty()) throw InputError{"an output file name is empty"};
  if (path_ == "-") {
    kind_ = Kind::descriptor;
    descriptor_ = STDOUT_FILENO;
    checkWritableDescriptor("standard output", descriptor_);
    return;
  }
  struct stat info {};
  const bool exists = stat(path_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) fail(path_, errno);
  if (exists && S_ISDIR(info.st_mode)) fail(path_, EISDIR);
  FinalTarget target = finalTarget(path_);
  if (target.descriptor >= 0) {
    // Reopening /dev/stdout would give a regular file a second offset that overwrites what the
    // descriptor wrote, and a socket cannot be opened at all: write through the descriptor.
    kind_ = Kind::descriptor;
    descriptor_ = target.descriptor;
    checkWritableDescriptor(path_, descriptor_);
    return;
  }
  if (exists && S_ISSOCK(info.st_mode)) {
    kind_ = Kind::socket;
    if (path_.size() >= sizeof sockaddr_un::sun_path) fail(path_, ENAMETOOLONG);
  } else if (exists && !S_ISREG(info.st_mode)) {
    kind_ = Kind::stream;
  } else if (target.throughProc) {
    kind_ = Kind::stream;
    append_ = exists;  // what the other process wrote stays ahead of this
  } else {
    target_ = std::move(target.path);
  }
  // An existing file the user may not write is refused, though its directory would let the
  // rename replace it: a read-only file is one the user meant to keep.
  if (exists && faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) fail(path_, errno);
  if (kind_ == Kind::replace) createTemporary();
}

void OutputFile::createTemporary() {
  const std::string pattern = target_ + ".tmp-XXXXXX";
  if (pattern.size() >= sizeof TemporarySlot::path) fail(path_, ENAMETOOLONG);
  SignalsBlocked blocked;
  slot_ = claimSlot();
  if (slot_ < 0) {
    fail(path_, "more than " + std::to_string(maxLiveTemporaries) + " output files are open");
  }
  auto& slot = temporarySlots[static_cast<std::size_t>(slot_)];
  std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
  fd_ = mkostemp(slot.path, O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    releaseSlot(std::exchange(slot_, -1));
    fail(path_, error);
  }
  temporary_.assign(slot.path);
  slot.state.store(kLive);
  // mkstemp makes the file private; give it the usual permissions of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  discardTemporary();
}

void OutputFile::discardTemporary() noexcept {
  if (slot_ < 0) return;
  SignalsBlocked blocked;
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (releaseSlot(std::exchange(slot_, -1)) == kLive) unlink(temporary_.c_str());
}

void OutputFile::commit(std::string_view content) {
  if (committed_) throw std::logic_error{"OutputFile::commit called twice for " + path_};
  committed_ = true;
  switch (kind_) {
    case Kind::descriptor:
      if (const int error = writeAll(descriptor_, content)) {
        fail(path_ == "-" ? "standard output" : path_, error);
      }
      return;
    case Kind::stream:
      commitStream(content);
      return;
    case Kind::socket:
      commitSocket(content);
      return;
    case Kind::replace:
      commitReplace(content);
      return;
  }
}

void OutputFile::commitStream(std::string_view content) const {
  // No O_TRUNC: a device or FIFO has nothing to truncate.
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (append_) flags |= O_APPEND;
  int fd;
  do {
    fd = open(path_.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(path_, errno);
  writeAndClose(fd, content);
}

// A socket in the file system cannot be opened, only connected to; its listener then reads the
// content as it would from any client.
void OutputFile::commitSocket(std::string_view content) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(path_, errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(fd);
    fail(path_, error);
  }
  writeAndClose(fd, content);
}

void OutputFile::writeAndClose(int fd, std::string_view content) const {
  int error = writeAll(fd, content);
  // close() is not retried after EINTR: on Linux the descriptor is gone by then.
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail(path_, error);
}

void OutputFile::commitReplace(std::string_view content) {
  int error = writeAll(fd_, content);
  // The replacement keeps the permission bits of the file it replaces, not the special ones: a
  // setuid bit belongs to the old contents, not to these.
  struct stat old {};
  if (error == 0 && stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    fchmod(fd_, old.st_mode & 0777);
  }
  if (close(std::exchange(fd_, -1)) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    discardTemporary();
    fail(path_, error);
  }
  SignalsBlocked blocked;
  if (temporarySlots[static_cast<std::size_t>(slot_)].state.load() == kRemoved) {
    discardTemporary();
    fail(path_, "its temporary file was removed");
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    discardTemporary();
    fail(path_, error);
  }
  releaseSlot(std::exchange(slot_, -1));
}

}  // namespace dustwick::sim
