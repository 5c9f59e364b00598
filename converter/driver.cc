// The converter's run: options, the definition file, and the conversion of
// standard input or of every named file, in place or to standard output.
#include "driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup_name.h"
#include "definition_loader.h"
#include "encoded_conversion.h"
#include "expansion.h"
#include "in_place.h"
#include "long_options.h"
#include "messages.h"
#include "patch_block.h"
#include "parallel_conversion.h"
#include "pipeline.h"
#include "rewrite_groups.h"
#include "task_pool.h"
#include "platform/input_view.h"
#include "platform/interrupt.h"
#include "rule_index.h"
#include "text_modes.h"
#include "text_stream.h"
#include "write_behind.h"

namespace tolvane {

namespace {

// One block for all lines of all files. The mapped line is allowed to grow as
// far as the rules make it; nothing of a line is ever cut.
struct LineBuffers {
  uint8_t converted_line[kPieceWorkSize];
};
static_assert(converted_size_bound(kMaxPiece) <= TextWriter::kMaxReserve,
              "a shaped line must fit one reservation of the output stream");

struct Converter {
  ConverterOptions options;
  TextModes modes;
  RuleList rule_list;
  RuleIndex rules;
  LineBuffers* buffers = nullptr;
  std::unique_ptr<EncodedConverter> encoded;  // when modes is not plain
  uint8_t first_read[kGuardWindow];           // what the guard looked at
  TextReader input;
  // What start_reading attached `input` to, for the workers of --jobs.
  platform::FileHandle source = platform::kNoFile;
  size_t source_first = 0;  // bytes of first_read that come first
  unsigned jobs = 0;        // --jobs: the workers asked for; 0 without it
  // The block workers of --jobs, started by the first input that needs them:
  // a run that only rewrites many files never does, and is spared their
  // threads and blocks.
  std::unique_ptr<ParallelConverter> parallel;
  bool parallel_started = false;
  InPlaceWork* work = nullptr;
  // A worker of --jobs that rewrites files takes the rules of the run, holds
  // back the messages of the file under way, and has interrupt slots of its own.
  const RuleIndex* index = &rules;
  TextWriter* held = nullptr;
  int slot_base = 0;
  int exit_status = 0;
};

void print_banner() {
  TextWriter& out = standard_output();
  out.print(msg::banner_start);
  out.print(msg::banner_version, {version_text()});
  out.print(msg::banner_body);
  out.flush();
}

void write_usage(TextWriter& out, const char* program) {
  out.print(msg::usage_line, {MessageArg::name(program)});
  out.print(msg::usage_options);
  out.print(msg::usage_files);
}

// Shows how the converter is called and returns the run's status, 1.
int print_usage(const char* program) {
  print_banner();
  write_usage(standard_error(), program);
  return 1;
}

// Asked for, help is no error: all of it goes to standard output.
void print_help(const char* program) {
  print_banner();
  TextWriter& out = standard_output();
  write_usage(out, program);
  out.print(msg::usage_long_options);
}

void print_version() { standard_output().print(msg::version_line, {TOLVANE_VERSION}); }

// A message about the file under way: in a worker held back until the files
// before it are done, else reported at once.
void say(Converter& c, const Message& message, std::initializer_list<MessageArg> args = {}) {
  if (c.held != nullptr) {
    c.held->print(message, args);
  } else {
    report(message, args);
  }
}

void say_system_error(Converter& c, std::string_view name, int error_number) {
  say(c, msg::system_error, {MessageArg::name(name), platform::error_text(error_number)});
}

// What the option scan leaves the run to do.
struct OptionScan {
  enum Next { convert, usage, help, version } next = convert;
  int first_file = 0;              // for convert: the index of the first file argument
  const Message* fault = nullptr;  // for usage: the message before it, if any...
  const char* argument = "";       // ...and the argument it names
};

OptionScan usage_fault(const Message& fault, const char* argument = "") {
  OptionScan scan;
  scan.next = OptionScan::usage;
  scan.fault = &fault;
  scan.argument = argument;
  return scan;
}

// An argument beginning with "--": one of the long options, or unknown.
// Returns what the run does next; `convert` to go on with the scan.
OptionScan act_on_long_option(Converter& c, const char* arg) {
  const char* value = nullptr;
  const LongOption* option = find_long_option(arg, &value);
  OptionScan scan;
  bool known = option != nullptr;
  if (known) {
    switch (option->id) {
      case LongOptionId::help:
        scan.next = OptionScan::help;
        return scan;
      case LongOptionId::version:
        scan.next = OptionScan::version;
        return scan;
      case LongOptionId::from:
        known = parse_text_encoding(value, &c.modes.from);
        break;
      case LongOptionId::to:
        known = parse_text_encoding(value, &c.modes.to);
        break;
      case LongOptionId::eol:
        known = parse_line_end(value, &c.modes.eol);
        break;
      case LongOptionId::jobs:
        known = parse_jobs(value, &c.jobs);
        break;
    }
  }
  // A value that the option does not take makes it as unknown as a name.
  if (!known) return usage_fault(msg::unknown_option, arg);
  return scan;
}

// Converts the input that start_reading attached; `name` is what a report of
// replaced characters names. `writing` says who may write to `out` with
// --jobs. Returns the errno of a failed read, or 0.
int convert_stream(Converter& c, TextWriter& out, std::string_view name,
                   ParallelConverter::Writing writing = ParallelConverter::Writing::by_workers) {
  Replacements replaced;
  int read_error;
  if (c.jobs > 0 && !c.parallel_started) {
    // Where no worker can be had, the input is converted on this thread alone.
    c.parallel_started = true;
    c.parallel.reset(new (std::nothrow) ParallelConverter(c.rules, c.options, c.modes, c.jobs));
    if (c.parallel && !c.parallel->ready()) c.parallel.reset();
  }
  if (c.parallel) {
    ParallelResult result =
        c.parallel->convert(c.source, c.first_read, c.source_first, out, writing);
    replaced = result.replaced;
    read_error = result.read_error;
  } else if (!c.encoded) {
    // Text sent to standard output may be read through a view of its file.
    // A rewrite is not: its workers would need views of their own.
    if (c.options.opt_to_stdout) c.input.view_rest();
    tolvane::convert_stream(c.input, out, *c.index, c.options, c.buffers->converted_line);
    return c.input.error();
  } else {
    replaced = c.encoded->convert(c.input, out);
    read_error = c.input.error();
  }
  if (replaced.count == 0) return read_error;
  std::string count = std::to_string(replaced.count);
  std::string line = std::to_string(replaced.line);
  std::string offset = std::to_string(replaced.offset);
  say(c, c.modes.utf8_output() ? msg::undecodable_written : msg::unencodable_written,
         {MessageArg::name(name), count, line, offset});
  c.exit_status = 1;
  return read_error;
}

// Starts reading `file`. Unless --from names the input's encoding, its first
// read is looked at first: text that is well-formed UTF-8 with characters of
// three or four bytes is reported and not converted as Shift-JIS (false).
// The bytes looked at are read again by the reader, so a pipe loses nothing
// and an interactive filter is never kept waiting for more than one read.
bool start_reading(Converter& c, platform::FileHandle file, const char* name) {
  c.source = file;
  c.source_first = 0;
  if (!c.modes.guarded()) {
    c.input.attach(file);
    return true;
  }
  long got = platform::read_bytes(file, c.first_read, sizeof c.first_read);
  if (got < 0) {
    // The reader meets the same error and reports it as a read error.
    c.input.attach(file);
    return true;
  }
  size_t size = static_cast<size_t>(got);
  // Nothing from a Ctrl-Z onwards is text.
  if (const void* ctrl_z = std::memchr(c.first_read, 0x1A, size)) {
    size = static_cast<size_t>(static_cast<const uint8_t*>(ctrl_z) - c.first_read);
  }
  if (looks_like_utf8(c.first_read, size)) {
    say(c, msg::utf8_refused, {MessageArg::name(name)});
    c.exit_status = 1;
    return false;
  }
  c.input.attach(file, c.first_read, static_cast<size_t>(got));
  c.source_first = static_cast<size_t>(got);
  return true;
}

// Flushes standard output. A failed write is reported, and the run must end
// with status 1: returns false then.
bool check_standard_output() {
  TextWriter& out = standard_output();
  if (out.flush()) return true;
  report_system_error(msg::standard_output_name.shift_jis, out.error());
  return false;
}

// A directory is never opened as text or renamed: it is reported before
// anything else is done with its name.
bool refuse_directory(const char* name, platform::PathStatus* status, bool* exists) {
  *exists = platform::path_status(name, status);
  if (*exists && status->is_directory) {
    report_system_error(name, EISDIR);
    return true;
  }
  return false;
}

// Returns false when standard output failed: the run then ends at once.
bool convert_to_stdout(Converter& c, const char* name) {
  platform::PathStatus status;
  bool exists;
  if (refuse_directory(name, &status, &exists)) return true;
  platform::FileHandle file = platform::open_for_reading(name);
  if (file == platform::kNoFile) {
    report_system_error(name, errno);
    c.exit_status = 1;
    return true;
  }
  if (!start_reading(c, file, name)) {
    platform::close_file(file);
    return true;
  }
  int read_error = convert_stream(c, standard_output(), name);
  platform::close_file(file);
  if (!check_standard_output()) return false;
  if (read_error != 0) {
    report_system_error(name, read_error);
    c.exit_status = 1;
  }
  return true;
}

void watch_temporary(void* context, int slot, const char* path) {
  platform::remove_on_interrupt(static_cast<Converter*>(context)->slot_base + slot, path);
}

// The rewrite's conversion, once the file is open and locked: the guard,
// then the text through the pipeline or the text modes. A file that the
// guard refuses is left alone.
int convert_for_rewrite(void* context, platform::FileHandle in, TextWriter& out,
                        const std::string& name) {
  auto& c = *static_cast<Converter*>(context);
  if (!start_reading(c, in, name.c_str())) return kConversionRefused;
  say(c, msg::now_converting, {MessageArg::name(name)});
  // The rewrite compares the text with the file as it goes.
  return convert_stream(c, out, name, ParallelConverter::Writing::by_reader);
}

// The file number the expansion gave name `i` of an argument, 0 for none
// (expand_argument()).
uint64_t file_number_of(const std::vector<uint64_t>& file_numbers, size_t i) {
  return i < file_numbers.size() ? file_numbers[i] : 0;
}

// `listed_as_file`: the expansion gave the name with a file number
// (rewrite_in_place()).
void convert_in_place(Converter& c, const char* name, bool listed_as_file) {
  InPlaceHooks hooks;
  hooks.context = &c;
  hooks.temporary = watch_temporary;
  TextConversion conversion{convert_for_rewrite, &c};
  InPlaceResult result =
      rewrite_in_place(name, system_charsets().names, conversion, *c.work, hooks, listed_as_file);
  switch (result.outcome) {
    case InPlaceResult::Outcome::kConverted:
    case InPlaceResult::Outcome::kUnchanged:
    case InPlaceResult::Outcome::kRefused:  // reported by the guard
      break;
    case InPlaceResult::Outcome::kDirectory:
      say_system_error(c, name, result.error);
      break;
    case InPlaceResult::Outcome::kBackupName:
      say(c, msg::bak_refused, {MessageArg::name(name)});
      break;
    case InPlaceResult::Outcome::kFailed:
      say_system_error(c, name, result.error);
      c.exit_status = 1;
      break;
  }
}

// The names of one argument rewritten in place by the workers of --jobs, as
// many at once as may be: names that may touch one file or one backup are
// rewritten one after the other by one worker (rewrite_groups.h). The
// messages of each file are held until the files before it are done, so
// that they come in the order of the names.
class ParallelRewrites final : public TaskRunner, public ListingAhead {
 public:
  explicit ParallelRewrites(Converter& run) : run_(run) {}
  ~ParallelRewrites() {
    pool_.reset();  // the workers end before what they work with goes
    for (auto& lane : lanes_) {
      if (!lane) continue;
      std::free(lane->buffers);
      delete lane->work;
    }
  }
  ParallelRewrites(const ParallelRewrites&) = delete;
  ParallelRewrites& operator=(const ParallelRewrites&) = delete;

  /// Sets up `jobs` workers; false when not even one can be had.
  bool start(unsigned jobs) {
    pool_.reset(new (std::nothrow) TaskPool(jobs));
    if (!pool_ || pool_->workers() == 0) return false;
    const SystemCharsets& charsets = system_charsets();
    for (unsigned i = 0; i < pool_->workers(); ++i) {
      lanes_.emplace_back(new (std::nothrow) Converter);
      held_writers_.emplace_back(new (std::nothrow) TextWriter);
      Converter* lane = lanes_.back().get();
      TextWriter* held = held_writers_.back().get();
      if (lane == nullptr || held == nullptr) return false;
      lane->options = run_.options;
      lane->modes = run_.modes;
      lane->index = &run_.rules;
      lane->slot_base = 2 * static_cast<int>(i + 1);
      lane->buffers = static_cast<LineBuffers*>(std::malloc(sizeof(LineBuffers)));
      lane->work = new (std::nothrow) InPlaceWork;
      if (lane->buffers == nullptr || lane->work == nullptr) return false;
      if (!run_.modes.plain()) {
        lane->encoded.reset(new (std::nothrow)
                                EncodedConverter(run_.rules, run_.options, run_.modes));
        if (!lane->encoded || !lane->encoded->ready()) return false;
      }
      held->set_charsets(charsets.standard_error, charsets.names);
      lane->held = held;
    }
    return true;
  }

  /// Rewrites every name of the list, and returns once all are done.
  /// `file_numbers` holds what the expansion gave for each name (or nothing).
  void convert(char** names, const std::vector<uint64_t>& file_numbers) {
    names_.clear();
    for (char** name = names; *name != nullptr; ++name) names_.emplace_back(*name);
    file_numbers_ = &file_numbers;
    held_.assign(names_.size(), std::string());
    failed_.assign(names_.size(), 0);
    pool_->run(across_folders(group_leaders(keys_of_names(file_numbers))), names_.size(), *this);
  }

  // The names are looked up by the workers, in runs of neighbours, which
  // mostly share a folder; a name that a listing gave as a regular file
  // needs no look-up of its own.
  std::vector<RewriteKeys> keys_of_names(const std::vector<uint64_t>& file_numbers) {
    constexpr size_t kRun = 64;
    struct KeyMaker final : TaskRunner {
      const std::vector<std::string>& names;
      const std::vector<uint64_t>& numbers;
      std::vector<RewriteKeys> keys;
      KeyMaker(const std::vector<std::string>& n, const std::vector<uint64_t>& f)
          : names(n), numbers(f), keys(n.size()) {}
      void run(unsigned, size_t task) override {
        FolderMemo memo;
        size_t end = std::min(names.size(), (task + 1) * kRun);
        for (size_t i = task * kRun; i < end; ++i) {
          uint64_t number = file_number_of(numbers, i);
          keys[i] = number != 0 ? listed_file_keys(names[i], number, system_charsets().names, &memo)
                                : rewrite_keys(names[i], system_charsets().names, &memo);
        }
      }
      void finished(size_t) override {}
    } maker(names_, file_numbers);
    size_t runs = (names_.size() + kRun - 1) / kRun;
    std::vector<std::vector<size_t>> each(runs);
    for (size_t r = 0; r < runs; ++r) each[r].push_back(r);
    pool_->run(each, runs, maker);
    return std::move(maker.keys);
  }

  // The groups in the order the workers take them: a run of neighbouring
  // groups of one folder as one task, one run from each folder in turn.
  // Rewrites in one folder wait for one another in the system (each renames
  // and links in it), rewrites in different folders do not; and a worker
  // that stays in one folder for a while finds its entries still cached.
  // With 100 files a folder, runs of 12 to 40 did about equally well:
  // single groups lose the cache, runs of 50 were slower (workers left idle
  // at the end). The groups come as each name's first name of its group
  // (group_leaders()); a run holds the names of its groups in ascending
  // order, which keeps each group in its own order.
  std::vector<std::vector<size_t>> across_folders(const std::vector<size_t>& leader) {
    constexpr size_t kRun = 25;
    // The names stay where they are for the whole call: the map only
    // points into them. Names of one folder mostly come in a row, so the
    // map is asked only where the folder changes.
    std::unordered_map<std::string_view, size_t> folder_of;
    std::vector<size_t> groups_in_folder;  // groups seen so far, by folder
    // For each group's first name: its folder and its place there.
    std::vector<std::pair<size_t, size_t>> place(leader.size());
    Charset charset = system_charsets().names;
    std::string_view last_folder;
    size_t last_index = 0;
    for (size_t i = 0; i < leader.size(); ++i) {
      if (leader[i] != i) continue;
      const std::string& first = names_[i];
      std::string_view folder(first.data(), last_component_start(first, charset));
      if (groups_in_folder.empty() || folder != last_folder) {
        auto found = folder_of.emplace(folder, groups_in_folder.size());
        if (found.second) groups_in_folder.push_back(0);
        last_folder = folder;
        last_index = found.first->second;
      }
      place[i] = {last_index, groups_in_folder[last_index]++};
    }
    // The runs in the order the workers take them: the first run of every
    // folder, then the second of every folder that has one, and so on.
    size_t rounds = 0;
    for (size_t groups : groups_in_folder) rounds = std::max(rounds, (groups + kRun - 1) / kRun);
    std::vector<size_t> run_at(rounds * groups_in_folder.size(), SIZE_MAX);
    size_t runs = 0;
    for (size_t round = 0; round < rounds; ++round) {
      for (size_t folder = 0; folder < groups_in_folder.size(); ++folder) {
        if (round * kRun < groups_in_folder[folder]) {
          run_at[round * groups_in_folder.size() + folder] = runs++;
        }
      }
    }
    std::vector<std::vector<size_t>> order(runs);
    for (size_t i = 0; i < leader.size(); ++i) {
      const std::pair<size_t, size_t>& p = place[leader[i]];
      order[run_at[p.second / kRun * groups_in_folder.size() + p.first]].push_back(i);
    }
    return order;
  }

  // The folders an argument's wildcards walk into, listed by the workers
  // while the argument is expanded, a few to a task.
  void list(const std::vector<std::string>& directories, size_t enough,
            std::vector<DirectoryEntries>* entries) override {
    constexpr size_t kRun = 4;
    struct Lister final : TaskRunner {
      const std::vector<std::string>& directories;
      size_t enough;
      std::vector<DirectoryEntries>& entries;
      Lister(const std::vector<std::string>& d, size_t n, std::vector<DirectoryEntries>& e)
          : directories(d), enough(n), entries(e) {}
      void run(unsigned, size_t task) override {
        size_t end = std::min(directories.size(), (task + 1) * kRun);
        for (size_t i = task * kRun; i < end; ++i) {
          list_entries(directories[i].c_str(), enough, &entries[i]);
        }
      }
      void finished(size_t) override {}
    } lister(directories, enough, *entries);
    size_t runs = (directories.size() + kRun - 1) / kRun;
    std::vector<std::vector<size_t>> each(runs);
    for (size_t r = 0; r < runs; ++r) each[r].push_back(r);
    pool_->run(each, runs, lister);
  }

  void run(unsigned worker, size_t task) override {
    Converter& lane = *lanes_[worker];
    lane.held->attach_string(&held_[task]);
    lane.exit_status = 0;
    convert_in_place(lane, names_[task].c_str(), file_number_of(*file_numbers_, task) != 0);
    lane.held->flush();
    failed_[task] = lane.exit_status != 0;
  }

  void finished(size_t task) override {
    const std::string& said = held_[task];
    if (!said.empty()) {
      // As report() does: standard output first, then the lines at once.
      standard_output().flush();
      TextWriter& err = standard_error();
      // The held lines are DOS text already: their bytes go out as they are.
      for (size_t at = 0; at < said.size();) {
        size_t n = std::min(said.size() - at, TextWriter::kMaxReserve);
        uint8_t* room = err.reserve(n);
        std::memcpy(room, said.data() + at, n);
        err.commit_dos_text(room + n);
        at += n;
      }
      err.flush();
    }
    if (failed_[task]) run_.exit_status = 1;
    std::string().swap(held_[task]);
  }

 private:
  Converter& run_;
  std::unique_ptr<TaskPool> pool_;
  std::vector<std::unique_ptr<Converter>> lanes_;
  std::vector<std::unique_ptr<TextWriter>> held_writers_;
  std::vector<std::string> names_;
  // What the expansion gave each name, for the call of convert() under way.
  const std::vector<uint64_t>* file_numbers_ = nullptr;
  std::vector<std::string> held_;
  std::vector<char> failed_;
};

// True when converted text will go to standard output: -s or the lone "-"
// among the options, wherever it stands. The option scan ends at the first
// argument it would refuse, and so does this look.
bool text_to_standard_output(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    char option = argv[i][1];
    if (option == 's' || option == '\0') return true;
    if (option == 't' && argv[i][2] == '\0') return false;
    if (option != 'd' && option != 'a' && option != 'c' && option != 't' && option != '-') {
      return false;
    }
  }
  return false;
}

// Reads the options from argv[1] on, up to the first file argument. The
// changes of the definition path are shown on `out` as they come.
OptionScan scan_options(Converter& c, int argc, char** argv, TextWriter& out) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* arg = argv[i];
    switch (arg[1]) {
      case 'd':
        c.options.opt_no_inference = true;
        break;
      case 'a':
        c.options.opt_no_ascii_space = true;
        break;
      case 'c':
        c.options.opt_no_comma_space = true;
        break;
      case 's':
        c.options.opt_to_stdout = true;
        break;
      case '-': {
        OptionScan scan = act_on_long_option(c, arg);
        if (scan.next != OptionScan::convert) return scan;
        break;
      }
      case '\0':
        c.options.opt_from_stdin = true;
        c.options.opt_to_stdout = true;
        break;
      case 't': {
        if (arg[2] == '\0') return usage_fault(msg::bad_t_option);
        out.print(msg::definition_change_from, {MessageArg::name(definition_path())});
        set_definition_path(arg + 2, std::strlen(arg + 2));
        out.print(msg::definition_change_to, {MessageArg::name(definition_path())});
        out.flush();
        break;
      }
      default:
        return usage_fault(msg::unknown_option, arg);
    }
  }
  OptionScan scan;
  scan.first_file = i;
  return scan;
}

}  // namespace

int run_converter(int argc, char** argv) {
  platform::prepare_standard_streams();
  bool output_is_pipe = platform::widen_pipe(platform::standard_output());
  system_charsets();  // asked once, before anything is read or written
  if (argc < 2) return print_usage(argv[0]);

  static Converter* converter = new Converter;
  Converter& c = *converter;
  c.buffers = static_cast<LineBuffers*>(std::malloc(sizeof(LineBuffers)));
  if (c.buffers == nullptr) {
    report(msg::no_memory);
    return 1;
  }
  if (const char* value = std::getenv("TLVDEF")) set_definition_path(value, std::strlen(value));

  // The -t line never lands inside converted text on standard output.
  OptionScan scan = scan_options(
      c, argc, argv, text_to_standard_output(argc, argv) ? standard_error() : standard_output());
  switch (scan.next) {
    case OptionScan::usage:
      if (scan.fault != nullptr) report(*scan.fault, {MessageArg::name(scan.argument)});
      return print_usage(argv[0]);
    case OptionScan::help:
      print_help(argv[0]);
      return 0;
    case OptionScan::version:
      print_version();
      return 0;
    case OptionScan::convert:
      break;
  }
  if (scan.first_file == argc && !c.options.opt_from_stdin) return print_usage(argv[0]);
  if (c.options.opt_to_stdout) platform::allow_input_views();
  // One worker would do what this thread does, only with blocks handed to
  // it and back.
  if (c.jobs == 1) c.jobs = 0;

  const char* path = definition_path();
  LoadOutcome loaded = load_definitions(path, c.options.opt_to_stdout, standard_output(),
                                        standard_error(), &c.rule_list);
  switch (loaded.status) {
    case LoadStatus::ok:
      break;
    case LoadStatus::no_memory_first_rule:
      report(msg::no_memory);
      return 1;
    case LoadStatus::no_memory_later_rule:
      report(msg::rule_memory_failed);
      return 1;
    case LoadStatus::unreadable:
      report_system_error(path, loaded.error_number);
      return 1;
  }
  if (!c.rules.build(c.rule_list.head)) {
    report(msg::rule_memory_failed);
    return 1;
  }
  if (!c.modes.plain()) {
    c.encoded.reset(new (std::nothrow) EncodedConverter(c.rules, c.options, c.modes));
    if (!c.encoded || !c.encoded->ready()) {
      report(msg::no_memory);
      return 1;
    }
  } else if (output_is_pipe) {
    // Only the plain modes: they report nothing that counts what was
    // converted, which the UTF-8 modes do, and a failed write is seen a
    // block late behind the thread. It lives to the end of the program.
    if (WriteBehind* behind = WriteBehind::start(platform::standard_output()).release()) {
      standard_output().write_behind(behind);
    }
  }
  if (c.options.opt_from_stdin) {
    int read_error = 0;
    if (start_reading(c, platform::standard_input(), "-")) {
      read_error = convert_stream(c, standard_output(), "-");
    }
    if (!check_standard_output()) return 1;
    if (read_error != 0) {
      report_system_error("-", read_error);
      return 1;
    }
    return c.exit_status;
  }

  std::unique_ptr<ParallelRewrites> rewrites;
  if (!c.options.opt_to_stdout) {
    c.work = new InPlaceWork;
    if (c.jobs > 0) {
      // Without workers the files are rewritten one by one on this thread.
      rewrites.reset(new (std::nothrow) ParallelRewrites(c));
      if (rewrites && !rewrites->start(c.jobs)) rewrites.reset();
    }
    platform::remove_files_on_interrupt();
  }
  std::vector<uint64_t> file_numbers;
  for (int i = scan.first_file; i < argc; ++i) {
    char** names;
    if (Fault fault = expand_argument(argv[i], &names, system_charsets().names, rewrites.get(),
                                      c.options.opt_to_stdout ? nullptr : &file_numbers)) {
      report(msg::fatal_line, {*fault});
      return 1;
    }
    // An argument that stands for no file at all is a name that could not
    // be converted.
    if (names[0] == nullptr) {
      report_system_error(argv[i], ENOENT);
      c.exit_status = 1;
    }
    // One file alone is cut into blocks instead (c.parallel).
    if (rewrites && names[0] != nullptr && names[1] != nullptr) {
      rewrites->convert(names, file_numbers);
      free_expansion(names);
      continue;
    }
    for (char** name = names; *name != nullptr; ++name) {
      size_t at = static_cast<size_t>(name - names);
      if (c.options.opt_to_stdout) {
        if (!convert_to_stdout(c, *name)) {
          free_expansion(names);
          return 1;
        }
      } else {
        convert_in_place(c, *name, file_number_of(file_numbers, at) != 0);
      }
    }
    free_expansion(names);
  }
  if (!check_standard_output()) return 1;
  return c.exit_status;
}

}  // namespace tolvane
