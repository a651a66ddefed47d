#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dustwick::sim {

// An output file that appears whole or not at all, or, where a file cannot be replaced, a stream
// that receives the whole content at once. What the path names decides which:
//   "-", /dev/stdout,    one of this process's open descriptors (standard output for "-", else
//   /dev/fd/N            the one the /proc link stands for): commit() writes to it.
//   a regular file, or   a temporary file is created beside the target at once, so an unwritable
//   a name not yet there path is reported before any work is done; commit() writes it and
//                        renames it over the target. A symbolic link (or a chain of them) is
//                        followed to its final target, which is the file replaced, so the link
//                        stays a link. A replaced file keeps its permission bits.
//   a device or FIFO     opened at commit() and written in place, never replaced. Opening a FIFO
//                        waits for its reader.
//   a socket             connected to at commit() and written like a device.
//   a directory          refused at construction.
// Anything not committed is removed, also by removeTemporaryOutputFiles() from a signal handler.
// Errors are InputError with the message "PATH: cannot write: REASON".
class OutputFile {
 public:
  // The temporary files are kept where a signal handler can find them without allocating, in a
  // table of this many entries; one more open OutputFile with a temporary file is refused.
  static constexpr std::size_t maxLiveTemporaries = 16;

  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes the whole content; may be called once. Throws InputError on failure, and the target
  // is then as it was (a stream may have received part of the content).
  void commit(std::string_view content);
  const std::string& path() const { return path_; }
  // Whether commit() writes to file descriptor 1, through "-" or a link such as /dev/stdout.
  bool toStandardOutput() const { return kind_ == Kind::descriptor && descriptor_ == 1; }

 private:
  enum class Kind { descriptor, stream, socket, replace };

  void createTemporary();
  void commitStream(std::string_view content) const;
  void commitSocket(std::string_view content) const;
  void writeAndClose(int fd, std::string_view content) const;
  void commitReplace(std::string_view content);
  void discardTemporary() noexcept;

  std::string path_;
  Kind kind_ = Kind::replace;
  bool committed_ = false;
  int descriptor_ = -1;  // written by Kind::descriptor
  bool append_ = false;  // a regular file behind another process's /proc descriptor link
  std::string target_;   // the file replaced: the path, or the final target of its links
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1;  // the entry in the table of live temporary files
};

// Unlinks the temporary file of every OutputFile not yet committed or destroyed. It only uses
// lock-free atomics and unlink(2), so a signal handler may call it; a commit() afterwards fails.
// A temporary file that another thread is creating at that moment may be missed.
void removeTemporaryOutputFiles() noexcept;

}  // namespace dustwick::sim
