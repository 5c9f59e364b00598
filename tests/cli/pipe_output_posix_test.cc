// Standard output into a pipe, where a thread of the converter writes each
// block while the next is converted: the same bytes and messages as into a
// file, and a reader that goes away is reported as a failed write, or ends
// the converter by the signal, as the system's default has it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "cli_helpers.h"

namespace cli {
namespace {

// A named pipe in the test's directory that a thread of the test reads from
// while the converter writes into it. The test holds a writing end too, so
// that the reader sees the end only once the converter is done; neither end
// is left open in the converter, which would then be a reader itself.
class PipeReader {
 public:
  // Reads everything, or at most `keep` bytes and then closes its end.
  PipeReader(const std::string& path, size_t keep) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    read_end_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(read_end_, 0);
    fcntl(read_end_, F_SETFL, fcntl(read_end_, F_GETFL) & ~O_NONBLOCK);
    write_end_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(write_end_, 0);
    thread_ = std::thread([this, keep] {
      char buffer[65536];
      for (;;) {
        size_t room = keep - bytes_.size() < sizeof buffer ? keep - bytes_.size() : sizeof buffer;
        if (room == 0) break;
        ssize_t got = read(read_end_, buffer, room);
        if (got <= 0) break;
        bytes_.append(buffer, static_cast<size_t>(got));
      }
      close(read_end_);
    });
  }

  // Once the converter has ended: what was read.
  const std::string& finish() {
    close(write_end_);
    thread_.join();
    return bytes_;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::string bytes_;
  std::thread thread_;
};

std::string long_text(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  static const char* const kBits[] = {"\xb6", "\xde", "\x82\x60", "A", " ", "\x81\x40", "\r",
                                      "\x88\x9f", ",", "7", "\x83\x4a"};
  std::string text;
  while (text.size() < size) {
    size_t length = random() % 50 == 0 ? 2000 + random() % 300000 : random() % 90;
    for (size_t n = 0; n < length; ++n) text += kBits[random() % (sizeof kBits / sizeof *kBits)];
    text += random() % 3 == 0 ? "\r\n" : "\n";
  }
  return text;
}

class PipeOutput : public CliTest {
 protected:
  test_support::RunResult run_into_pipe(const std::vector<std::string>& args,
                                        test_support::RunOptions o, size_t keep,
                                        std::string* out) {
    PipeReader reader(path("pipe"), keep);
    o.output_path = path("pipe");
    auto r = run(args, o);
    *out = reader.finish();
    unlink(path("pipe").c_str());
    return r;
  }
};

TEST_F(PipeOutput, TheSameBytesAndMessagesAsIntoAFile) {
  write("tolvane.def", "/\x88\x9f/\x82\xa0\x82\xa2 ABC/\n/\x81\x40/ /\n");
  write("a.txt", long_text(1, 3 << 20));
  write("b.txt", "b\xb6\xde\n");
  write("c.txt", long_text(2, 700 << 10));
  test_support::RunOptions o;
  o.env.push_back({"TLVDEF", path("tolvane.def")});
  o.input = long_text(3, 5 << 20);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-"}, {"-d", "-"}, {"-s", "a.txt", "missing.txt", "b.txt", "c.txt"},
        {"--jobs=3", "-"}, {"--jobs=2", "-s", "*.txt"}, {"--to=utf-8", "-"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    auto into_file = run(args, o);
    std::string piped;
    auto into_pipe = run_into_pipe(args, o, std::string::npos, &piped);
    EXPECT_EQ(into_pipe.status, into_file.status);
    EXPECT_EQ(into_pipe.err, into_file.err);
    EXPECT_GT(piped.size(), 1u << 20);
    EXPECT_TRUE(piped == into_file.out);
  }
}

TEST_F(PipeOutput, AReaderThatGoesAwayFailsTheWrite) {
  test_support::RunOptions o;
  write("tolvane.def", "");
  o.env.push_back({"TLVDEF", path("tolvane.def")});
  o.input = long_text(4, 8 << 20);
  write("a.txt", o.input);
  write("b.txt", "b\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-"}, {"-s", "a.txt", "b.txt"}, {"--jobs=4", "-"}}) {
    SCOPED_TRACE(args[0]);
    std::string piped;
    // Ignored by the test, the signal is ignored by the converter too.
    auto before = signal(SIGPIPE, SIG_IGN);
    auto ignored = run_into_pipe(args, o, 300 << 10, &piped);
    signal(SIGPIPE, before);
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.err, system_error("stdout", "Broken pipe"));
    EXPECT_EQ(piped.size(), 300u << 10);
    auto ended = run_into_pipe(args, o, 300 << 10, &piped);
    EXPECT_EQ(ended.signal, SIGPIPE);
    EXPECT_EQ(ended.err, "");
  }
}

}  // namespace
}  // namespace cli
