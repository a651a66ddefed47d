/*
 * Writes an output file through a temporary sibling. The constructor creates that temporary with
 * mkstemp and gives it the default permissions. commit() writes everything, closes the file and
 * renames it over the target, and the destructor closes and unlinks a temporary that was never
 * committed. commit() sets fd_ to -1 before closing, so the destructor touches nothing afterwards,
 * whether or not the rename worked.
 */
#include "sim/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/world/input_error.hpp"

namespace dustwick::sim {

namespace {
[[noreturn]] void fail(const std::string& path, const char* what, int error) {
  throw InputError{path + ": " + what + ": " + std::strerror(error)};
}
}  // namespace

OutputFile::OutputFile(std::string path) : path_{std::move(path)} {
  if (path_.empty()) throw InputError{"an output file name is empty"};
  struct stat info {};
  // A directory at the target is reported here, as EISDIR, before any temporary file is made.
  if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail(path_, "cannot write", EISDIR);
  temporary_ = path_ + ".tmp-XXXXXX";
  // mkstemp replaces the XXXXXX in place, so it needs a writable NUL-terminated buffer; the name
  // it chose is copied back below.
  std::vector<char> name(temporary_.begin(), temporary_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) fail(path_, "cannot write", errno);
  temporary_.assign(name.data());
  // mkstemp makes the file private; give it the usual permissions of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temporary_.c_str());
  }
}

void OutputFile::commit(std::string_view content) {
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = write(fd_, content.data() + done, content.size() - done);
    if (n < 0) {
      // A write cut short by a signal is retried, and a partial write continues from `done`.
      if (errno == EINTR) continue;
      fail(path_, "cannot write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // errno is saved before unlink can overwrite it.
    const int error = errno;
    unlink(temporary_.c_str());
    fail(path_, "cannot write", error);
  }
}

}  // namespace dustwick::sim
