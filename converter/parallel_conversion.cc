// Blocks of one input converted by a set of worker threads and written in
// their order by the thread that reads them.
#include "parallel_conversion.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "encoded_conversion.h"
#include "pipeline.h"
#include "platform/replace.h"
#include "text_stream.h"

namespace tolvane {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
// A piece is measured from at most this many bytes: a piece, the line feed
// of a CR LF behind it, and the byte that tells whether its last one begins
// a character.
constexpr size_t kPieceWindow = kMaxPiece + 2;
// The bytes read before a block's nominal end to find its last line feed;
// where none is among them, the file is read plainly from there on.
constexpr size_t kCutLook = 4096;
// A block that had to grow for one long line is given back its usual size
// when it is filled next.
constexpr size_t kKeptCapacity = 4 * kBlockSize;

// Blocks under way, a worker's share: while the worker that converts the
// next block to be written is held up (the machine is shared), the others go
// on with the blocks behind it until these run out. A block holds only its
// text once it is converted...
constexpr unsigned kBlocksPerWorker = 4;
// ...but in the UTF-8 modes that text is up to half as long again, and the
// blocks grow to hold a line.
constexpr unsigned kEncodedBlocksPerWorker = 2;
// Until it is converted a block holds its input too, when this thread read
// it: one block being converted and one waiting, a worker's share.
constexpr unsigned kInputsPerWorker = 2;

struct Block {
  // The bytes this thread read for it, taken from the inputs that are free
  // and given back once converted; null for a block of the file that its
  // worker reads itself.
  std::vector<uint8_t>* input = nullptr;
  size_t size = 0;  // the bytes of `input` in use, or of the file
  // A block of a file that its worker reads itself: `size` bytes of the
  // file from `offset`.
  bool from_file = false;
  uint64_t offset = 0;
  bool ends_input = false;  // a Ctrl-Z, or the end of a file cut short, in it
  int read_error = 0;       // the errno of its failed read; its text is dropped
  MemoryText output;
  Replacements replaced;
  unsigned long lines = 0;  // line feeds in the block
  bool done = false;
};

struct Worker {
  // The blocks of a file that this worker reads itself are read here: the
  // same memory for each, still in this core's cache when the next is read.
  std::unique_ptr<uint8_t[]> input;
  std::unique_ptr<TextReader> reader;
  std::unique_ptr<TextWriter> writer;
  std::unique_ptr<uint8_t[]> work;
  std::unique_ptr<EncodedConverter> encoded;
};

std::atomic<void (*)(uint64_t)> block_read_hook{nullptr};

// The offset just behind the last line feed of `size` bytes, or 0.
size_t behind_last_line_feed(const uint8_t* data, size_t size) {
  for (size_t i = size; i > 0; --i) {
    if (data[i - 1] == '\n') return i;
  }
  return 0;
}

unsigned long count_line_feeds(const uint8_t* data, size_t size) {
  unsigned long lines = 0;
  const uint8_t* end = data + size;
  for (const uint8_t* p = data;
       (p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
       ++p) {
    ++lines;
  }
  return lines;
}

// Reads up to `size` bytes from `offset` on, fewer only at the end of the
// file. Returns the count, or -1 with errno set.
long read_all_at(platform::FileHandle file, uint8_t* at, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    long got = platform::read_at(file, at + done, size - done, offset + done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

void write_converted(const MemoryText& text, TextWriter& out) {
  out.write_dos_text(text.data(), text.size());
}

}  // namespace

size_t piece_cut(const uint8_t* data, size_t size) {
  if (size < 2 * kPieceWindow) return 0;
  // Every piece measured here has more than a whole window behind its
  // start, so it is cut as the reader cuts it from the whole input.
  size_t at = 0;
  while (size - at >= 2 * kPieceWindow) at += measure_piece(data + at, data + size).raw;
  return at;
}

void set_block_read_hook(void (*hook)(uint64_t offset)) { block_read_hook.store(hook); }

unsigned core_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

bool parse_jobs(const char* value, unsigned* jobs) {
  if (value == nullptr) {
    *jobs = core_count();
    return true;
  }
  unsigned n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > kMaxJobs) return false;
  }
  if (n == 0) return false;
  *jobs = n;
  return true;
}

struct ParallelConverter::State {
  State(const RuleIndex& r, const ConverterOptions& o, const TextModes& m)
      : rules(r), options(o), modes(m) {}

  const RuleIndex& rules;
  const ConverterOptions options;
  const TextModes modes;

  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  std::vector<Block> blocks;
  std::vector<std::vector<uint8_t>> inputs;

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable block_written;
  std::deque<Block*> queue;
  std::vector<std::vector<uint8_t>*> free_inputs;
  bool stopping = false;

  // The writing of the call under way, all guarded by `mutex`. Whichever
  // worker finishes the block next in order takes the turn to write, and
  // writes every block behind it that is done too, so that the reading
  // thread only reads; with Writing::by_reader the reading thread takes
  // that turn itself between its reads.
  TextWriter* out = nullptr;
  bool workers_write = true;  // else the reading thread writes, between reads
  size_t filled = 0;   // blocks handed to the workers
  size_t written = 0;  // blocks written (or dropped after a failed write)
  bool writing = false;
  // The reading thread, waiting for room, is woken once this many blocks
  // are written: a few blocks' room at once, not a wake-up for each.
  size_t wake_reader_at = 0;
  bool write_failed = false;
  bool input_ended = false;  // a block written ended the input
  int block_error = 0;       // the read error of a block of the file
  unsigned long lines_before = 0;
  Replacements replaced;

  // The input of the call under way.
  platform::FileHandle file = platform::kNoFile;
  const uint8_t* first = nullptr;
  size_t first_left = 0;
  bool at_end = true;
  int read_error = 0;
  std::vector<uint8_t> carry;  // the bytes read behind the last cut
  // The input the next block is read into if it is read here, taken before
  // the block is filled.
  std::vector<uint8_t>* in_hand = nullptr;
  // A large regular file is cut into blocks where it stands, and each worker
  // reads its own block at its offset: this thread then reads no more than
  // a few bytes before each cut. From file_next on, up to the size the file
  // had at the start (file_end), the file is not read yet; what lies behind,
  // and what cannot be cut so, is read plainly.
  bool cut_in_file = false;
  uint64_t file_next = 0;
  uint64_t file_end = 0;
  uint8_t around_cut[kCutLook];

  void run_worker(Worker& w);
  void write_in_turn(std::unique_lock<std::mutex>& lock);
  void convert_block(Worker& w, Block& b);
  void read_into(Block& b, std::vector<uint8_t>& input);
  bool take_from_file(Block& b);
  void read_on_plainly();
  bool fill(Block& b);
};

void ParallelConverter::State::run_worker(Worker& w) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
    if (queue.empty()) return;
    Block* b = queue.front();
    queue.pop_front();
    lock.unlock();
    convert_block(w, *b);
    lock.lock();
    if (b->input != nullptr) {
      // The reading thread may be waiting for it.
      free_inputs.push_back(b->input);
      b->input = nullptr;
      block_written.notify_one();
    }
    b->done = true;
    if (workers_write) {
      write_in_turn(lock);
    } else {
      block_written.notify_one();  // the reading thread may write it now
    }
  }
}

void ParallelConverter::State::write_in_turn(std::unique_lock<std::mutex>& lock) {
  while (!writing && written < filled && blocks[written % blocks.size()].done) {
    Block& b = blocks[written % blocks.size()];
    writing = true;
    // Once a write has failed, or the input has ended, the blocks still
    // under way are only dropped.
    bool dropped = write_failed || input_ended;
    if (!dropped && b.read_error != 0) {
      dropped = true;
      input_ended = true;
      block_error = b.read_error;
    } else if (!dropped && b.ends_input) {
      input_ended = true;
    }
    lock.unlock();
    if (!dropped) {
      write_converted(b.output, *out);
      if (b.replaced.count > 0) {
        if (replaced.count == 0) {
          replaced.line = lines_before + b.replaced.line;
          replaced.offset = b.replaced.offset;
        }
        replaced.count += b.replaced.count;
      }
      lines_before += b.lines;
    }
    bool failed = out->failed();
    lock.lock();
    write_failed = failed;
    b.done = false;
    ++written;
    writing = false;
    if (written >= wake_reader_at || write_failed) block_written.notify_one();
  }
}

void ParallelConverter::State::convert_block(Worker& w, Block& b) {
  // A block that had to grow for a long line gives its room back.
  if (b.output.capacity() > 2 * kKeptCapacity) b.output.release();
  b.output.clear();
  const uint8_t* data = b.input != nullptr ? b.input->data() : nullptr;
  size_t size = b.size;
  if (b.from_file) {
    if (void (*hook)(uint64_t) = block_read_hook.load()) hook(b.offset);
    // The block meets what a read meets: an error, or the end of a file
    // that was cut short meanwhile.
    data = w.input.get();
    long got = read_all_at(file, w.input.get(), b.size, b.offset);
    if (got < 0) {
      b.read_error = errno != 0 ? errno : EIO;
      return;
    }
    if (static_cast<size_t>(got) < size) {
      size = static_cast<size_t>(got);
      b.ends_input = true;
    }
    // Nothing from a Ctrl-Z onwards is text.
    if (const void* ctrl_z = size > 0 ? std::memchr(data, kCtrlZ, size) : nullptr) {
      size = static_cast<size_t>(static_cast<const uint8_t*>(ctrl_z) - data);
      b.ends_input = true;
    }
  }
  w.writer->attach_memory(&b.output);
  // The bytes were cut at a Ctrl-Z when they were read.
  w.reader->attach_checked_bytes(data, size);
  if (w.encoded) {
    b.replaced = w.encoded->convert(*w.reader, *w.writer);
    b.lines = count_line_feeds(data, size);
  } else {
    convert_stream(*w.reader, *w.writer, rules, options, w.work.get());
  }
  w.writer->flush();
}

void ParallelConverter::State::read_into(Block& b, std::vector<uint8_t>& input) {
  uint8_t* at = input.data() + b.size;
  size_t room = input.size() - b.size;
  long got;
  if (first_left > 0) {
    got = static_cast<long>(first_left < room ? first_left : room);
    std::memcpy(at, first, static_cast<size_t>(got));
    first += got;
    first_left -= static_cast<size_t>(got);
  } else if (file == platform::kNoFile) {
    got = 0;
  } else {
    got = platform::read_bytes(file, at, room);
  }
  if (got < 0) {
    read_error = errno != 0 ? errno : EIO;
    at_end = true;
    return;
  }
  if (got == 0) {
    at_end = true;
    return;
  }
  // Nothing from a Ctrl-Z onwards is text; the file behind it is never read.
  if (const void* ctrl_z = std::memchr(at, kCtrlZ, static_cast<size_t>(got))) {
    got = static_cast<const uint8_t*>(ctrl_z) - at;
    at_end = true;
  }
  b.size += static_cast<size_t>(got);
}

// Takes the next block of a file cut where it stands, behind its last line
// feed, which a few bytes read before the nominal end tell. False, with the
// file read plainly from then on, at the end of the size it had at the
// start and where no line feed is near enough.
bool ParallelConverter::State::take_from_file(Block& b) {
  uint64_t left = file_end - file_next;
  size_t nominal = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
  // The last block ends where the file ended, before any line
  // feed: bytes the file gained meanwhile may go on with its last line.
  if (nominal == left) {
    read_on_plainly();
    return false;
  }
  size_t look = nominal < kCutLook ? nominal : kCutLook;
  long got = read_all_at(file, around_cut, look, file_next + nominal - look);
  size_t behind = got == static_cast<long>(look) ? behind_last_line_feed(around_cut, look) : 0;
  if (behind == 0) {
    read_on_plainly();
    return false;
  }
  b.from_file = true;
  b.offset = file_next;
  b.size = nominal - look + behind;
  file_next += b.size;
  return true;
}

void ParallelConverter::State::read_on_plainly() {
  cut_in_file = false;
  if (!platform::seek_file(file, file_next)) {
    read_error = errno != 0 ? errno : EIO;
    at_end = true;
  }
}

// Fills `b` with the bytes carried over and what follows them, and cuts it
// where the next block may begin: behind a line feed, or, in the plain
// conversion, which keeps nothing from one piece to the next, at a piece
// start within a long line. The other modes carry state along a line, so
// their blocks grow to hold the whole of one. A block read here takes the
// input in hand. False when nothing is left.
bool ParallelConverter::State::fill(Block& b) {
  b.ends_input = false;
  b.read_error = 0;
  b.from_file = false;
  b.input = nullptr;
  if (cut_in_file && take_from_file(b)) return true;
  std::vector<uint8_t>& input = *in_hand;
  if (input.size() > kKeptCapacity) {
    input.resize(kBlockSize);
    input.shrink_to_fit();
  }
  if (input.size() < kBlockSize || input.size() < carry.size()) {
    input.resize(carry.size() > kBlockSize ? carry.size() : kBlockSize);
  }
  if (!carry.empty()) std::memcpy(input.data(), carry.data(), carry.size());
  b.size = carry.size();
  carry.clear();

  size_t searched = 0;
  size_t cut;
  for (;;) {
    while (!at_end && b.size < input.size()) read_into(b, input);
    if (at_end) {
      cut = b.size;
      break;
    }
    size_t behind = behind_last_line_feed(input.data() + searched, b.size - searched);
    if (behind != 0) {
      cut = searched + behind;
      break;
    }
    if (modes.plain() && (cut = piece_cut(input.data(), b.size)) != 0) break;
    searched = b.size;
    input.resize(input.size() * 2);
  }
  carry.assign(input.begin() + static_cast<std::ptrdiff_t>(cut),
               input.begin() + static_cast<std::ptrdiff_t>(b.size));
  b.size = cut;
  if (b.size == 0) return false;
  b.input = in_hand;
  in_hand = nullptr;
  return true;
}

ParallelConverter::ParallelConverter(const RuleIndex& rules, const ConverterOptions& options,
                                     const TextModes& modes, unsigned jobs)
    : state_(new (std::nothrow) State(rules, options, modes)) {
  if (!state_) return;
  State& s = *state_;
  for (unsigned i = 0; i < jobs; ++i) {
    std::unique_ptr<Worker> w(new (std::nothrow) Worker);
    if (!w) break;
    w->input.reset(new (std::nothrow) uint8_t[kBlockSize]);
    w->reader.reset(new (std::nothrow) TextReader);
    w->writer.reset(new (std::nothrow) TextWriter);
    if (modes.plain()) {
      w->work.reset(new (std::nothrow) uint8_t[kPieceWorkSize]);
    } else {
      w->encoded.reset(new (std::nothrow) EncodedConverter(rules, options, modes));
    }
    bool converts = w->work || (w->encoded && w->encoded->ready());
    if (!w->input || !w->reader || !w->writer || !converts) break;
    s.workers.push_back(std::move(w));
  }
  unsigned per_worker = modes.plain() ? kBlocksPerWorker : kEncodedBlocksPerWorker;
  s.blocks = std::vector<Block>(per_worker * s.workers.size());
  s.inputs.resize(kInputsPerWorker * s.workers.size());
  for (std::vector<uint8_t>& input : s.inputs) s.free_inputs.push_back(&input);
  for (auto& w : s.workers) {
    Worker* worker = w.get();
    try {
      s.threads.emplace_back([&s, worker] { s.run_worker(*worker); });
    } catch (const std::system_error&) {
      // Those that started do the work; with none, the caller does it.
      break;
    }
  }
}

ParallelConverter::~ParallelConverter() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work_ready.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

bool ParallelConverter::ready() const { return state_ && !state_->threads.empty(); }

ParallelResult ParallelConverter::convert(platform::FileHandle file, const uint8_t* first,
                                          size_t size, TextWriter& out, Writing writing) {
  State& s = *state_;
  s.file = file;
  s.first = first;
  s.first_left = size;
  s.at_end = false;
  s.read_error = 0;
  s.carry.clear();
  s.input_ended = false;
  s.block_error = 0;
  // The bytes read ahead are read again where they stand in the file.
  uint64_t file_size = 0;
  uint64_t position = 0;
  s.cut_in_file = file != platform::kNoFile &&
             platform::shared_reads_at(file, &file_size) && file_size >= kCutInFileAtLeast &&
             platform::file_position(file, &position) && position >= size &&
             position <= file_size && file_size - (position - size) >= kCutInFileAtLeast;
  if (s.cut_in_file) {
    s.file_next = position - size;
    s.file_end = file_size;
    s.first_left = 0;
  }

  const size_t ring = s.blocks.size();
  const size_t wake_batch = ring / 4 > 0 ? ring / 4 : 1;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.out = &out;
  s.workers_write = writing == Writing::by_workers;
  s.filled = s.written = 0;
  s.wake_reader_at = 0;
  s.write_failed = false;
  s.lines_before = 0;
  s.replaced = Replacements();
  auto next_done = [&s, ring] {
    return !s.workers_write && s.written < s.filled && s.blocks[s.written % ring].done;
  };
  for (;;) {
    // Reading stops at the end of the input and once a write has failed.
    // The next block is filled once it is free and an input is at hand.
    s.wake_reader_at = s.written + (s.filled - s.written == ring ? wake_batch : 1);
    s.block_written.wait(lock, [&] {
      return (s.filled - s.written < ring && (s.in_hand != nullptr || !s.free_inputs.empty())) ||
             s.write_failed || next_done();
    });
    if (!s.workers_write) s.write_in_turn(lock);
    if (s.at_end || s.write_failed || s.input_ended) break;
    if (s.filled - s.written == ring) continue;
    if (s.in_hand == nullptr) {
      if (s.free_inputs.empty()) continue;
      s.in_hand = s.free_inputs.back();
      s.free_inputs.pop_back();
    }
    Block& b = s.blocks[s.filled % ring];
    lock.unlock();
    bool filled = s.fill(b);
    lock.lock();
    if (!filled) break;
    s.queue.push_back(&b);
    ++s.filled;
    s.work_ready.notify_one();
  }
  for (;;) {
    if (!s.workers_write) s.write_in_turn(lock);
    if (s.written == s.filled) break;
    s.wake_reader_at = s.filled;
    s.block_written.wait(lock, [&] { return s.written == s.filled || next_done(); });
  }
  // Every block is converted now, and has given its input back.
  if (s.in_hand != nullptr) {
    s.free_inputs.push_back(s.in_hand);
    s.in_hand = nullptr;
  }
  s.out = nullptr;
  // The position stands behind the blocks taken, as after reads of them.
  if (s.cut_in_file && !platform::seek_file(file, s.file_next) && s.read_error == 0) {
    s.read_error = errno != 0 ? errno : EIO;
  }
  ParallelResult result;
  result.read_error = s.block_error != 0 ? s.block_error : s.read_error;
  result.replaced = s.replaced;
  return result;
}

}  // namespace tolvane
