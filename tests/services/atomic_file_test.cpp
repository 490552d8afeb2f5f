// Files replaced whole: a writer that fails, a disk that fills half way or a
// folder that is missing leaves the old file exactly as it was.
#include "services/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry of the folder: a temporary file left behind shows up here.
int Entries(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFile, AFailureAnywhereKeepsTheOldFileAndLeavesNothingBehind) {
  const std::string big(64 * 1024, 'x');
  struct Case {
    const char* what;
    const char* path;
    bool (*write)(FILE*);
    uint64_t size_limit;  // 0: none
    bool replaced;
  } cases[] = {
      {"a whole write", "DATA/OPTIONS.TXT", [](FILE* f) { return fputs("new\n", f) >= 0; }, 0, true},
      {"a writer that reports a failure", "DATA/OPTIONS.TXT",
       [](FILE* f) {
         fputs("half", f);
         return false;
       },
       0, false},
      {"a disk full half way through the buffered writes", "DATA/OPTIONS.TXT",
       [](FILE* f) {
         for (int i = 0; i < 64; ++i) fputs(std::string(1024, 'y').c_str(), f);
         return true;  // the writer saw nothing: the flush and the close fail
       },
       4096, false},
      {"a folder that is missing", "DATA/NONE/OPTIONS.TXT", [](FILE* f) { return fputs("new\n", f) >= 0; }, 0, false},
      {"another case of an existing name", "data/options.txt", [](FILE* f) { return fputs("new\n", f) >= 0; }, 0, true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    tmp.Write("DATA/OPTIONS.TXT", "old\n");
    bool written = false;
    {
      FileSizeLimit limit(c.size_limit ? c.size_limit : RLIM_INFINITY);
      written = WriteFileAtomically(c.path, "wb", [&c](FILE* f) { return c.write(f); });
    }
    EXPECT_EQ(written, c.replaced) << c.what;
    EXPECT_EQ(Read("DATA/OPTIONS.TXT"), c.replaced ? "new\n" : "old\n") << c.what;
    EXPECT_EQ(Entries("DATA"), 1) << c.what << ": only the file itself";
  }
}

TEST(AtomicFile, AWriterThatOpensTheFileItselfIsReplacedOnlyWhenItSucceeds) {
  TempDir tmp;
  tmp.Write("CACHE.PIX", "old");
  auto write = [](const char* text, bool ok) {
    return [text, ok](const char* temp) {
      FILE* f = fopen(temp, "wb");
      fputs(text, f);
      fclose(f);
      return ok;
    };
  };
  EXPECT_FALSE(WriteFileAtomicallyByPath("CACHE.PIX", write("half", false)));
  EXPECT_EQ(Read("CACHE.PIX"), "old");
  EXPECT_EQ(Entries("."), 1);
  EXPECT_TRUE(WriteFileAtomicallyByPath("cache.pix", write("new", true)));
  EXPECT_EQ(Read("CACHE.PIX"), "new");
  EXPECT_EQ(Entries("."), 1);
}

// Another program sharing the folder replaces the same file while this one is
// half way through writing it: each keeps to its own temporary file, so this
// one's file arrives whole (a shared temporary name let the other program
// truncate it and rename it over the target half written).
TEST(AtomicFile, TwoProgramsWritingOneFileAtOnceEachWriteWhole) {
  TempDir tmp;
  tmp.Write("CACHE.PIX", "old");
  bool written = WriteFileAtomically("CACHE.PIX", "wb", [](FILE* stream) {
    fputs("first half, ", stream);
    fflush(stream);
    const pid_t other = fork();
    if (other == 0) {
      bool ok = WriteFileAtomically("CACHE.PIX", "wb", [](FILE* s) { return fputs("the other program's", s) >= 0; });
      _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return fputs("second half", stream) >= 0;
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(Read("CACHE.PIX"), "first half, second half");
  EXPECT_EQ(Entries("."), 1);
}

}  // namespace
