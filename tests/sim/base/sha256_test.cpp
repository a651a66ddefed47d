#include "sim/base/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sim/base/input_error.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

// Known answers: the empty message and FIPS 180-2's two examples.
TEST(Sha256, BytesHashToTheKnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// A file is read in chunks of 64 KiB: 200000 bytes are three whole chunks and part of a fourth,
// and their digest, worked out apart from this program, shows that every byte counts once.
TEST(Sha256, AFileLargerThanAChunkHashesAsItsBytes) {
  dustwick::testing::TemporaryDirectory dir;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string path = dir.write("image.pgm", bytes);
  EXPECT_EQ(fileSha256(path), "ff41b7e9cc397e9de1484b9ba8bd73b47c1bdfbc363d738bde401789cca5ef56");
  EXPECT_EQ(fileSha256(path), sha256Hex(bytes));
}

TEST(Sha256, AFileThatCannotBeOpenedIsAnInputErrorNamingIt) {
  dustwick::testing::TemporaryDirectory dir;
  try {
    fileSha256(dir.path() + "/gone.map");
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              dir.path() + "/gone.map: cannot open: No such file or directory");
  }
}

}  // namespace
}  // namespace dustwick::sim
