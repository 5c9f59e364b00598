// The converter's run: options, the definition file, and the conversion of
// standard input or of every named file, in place or to standard output.
#include "driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "backup_name.h"
#include "definition_loader.h"
#include "encoded_conversion.h"
#include "expansion.h"
#include "long_options.h"
#include "messages.h"
#include "patch_block.h"
#include "pipeline.h"
#include "rule_index.h"
#include "text_modes.h"
#include "text_stream.h"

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
  TextWriter file_output;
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

[[noreturn]] void print_usage(const char* program) {
  print_banner();
  write_usage(standard_error(), program);
  exit_program(1);
}

// Asked for, help is no error: all of it goes to standard output.
[[noreturn]] void print_help(const char* program) {
  print_banner();
  TextWriter& out = standard_output();
  write_usage(out, program);
  out.print(msg::usage_long_options);
  exit_program(0);
}

[[noreturn]] void print_version() {
  standard_output().print(msg::version_line, {TOLVANE_VERSION});
  exit_program(0);
}

// An argument beginning with "--": one of the long options, or unknown.
void act_on_long_option(Converter& c, const char* arg, const char* program) {
  const char* value = nullptr;
  const LongOption* option = find_long_option(arg, &value);
  bool known = option != nullptr;
  if (known) {
    switch (option->id) {
      case LongOptionId::help:
        print_help(program);
      case LongOptionId::version:
        print_version();
      case LongOptionId::from:
        known = parse_text_encoding(value, &c.modes.from);
        break;
      case LongOptionId::to:
        known = parse_text_encoding(value, &c.modes.to);
        break;
      case LongOptionId::eol:
        known = parse_line_end(value, &c.modes.eol);
        break;
    }
  }
  // A value that the option does not take makes it as unknown as a name.
  if (!known) {
    report(msg::unknown_option, {MessageArg::name(arg)});
    print_usage(program);
  }
}

// Converts one input; `name` is what a report of replaced characters names.
void convert_stream(Converter& c, TextReader& in, TextWriter& out, std::string_view name) {
  if (!c.encoded) {
    tolvane::convert_stream(in, out, c.rules, c.options, c.buffers->converted_line);
    return;
  }
  Replacements replaced = c.encoded->convert(in, out);
  if (replaced.count == 0) return;
  std::string count = std::to_string(replaced.count);
  std::string line = std::to_string(replaced.line);
  std::string offset = std::to_string(replaced.offset);
  report(c.modes.utf8_output() ? msg::undecodable_written : msg::unencodable_written,
         {MessageArg::name(name), count, line, offset});
  c.exit_status = 1;
}

// Starts reading `file`. Unless --from names the input's encoding, its first
// read is looked at first: text that is well-formed UTF-8 with characters of
// three or four bytes is reported and not converted as Shift-JIS (false).
// The bytes looked at are read again by the reader, so a pipe loses nothing
// and an interactive filter is never kept waiting for more than one read.
bool start_reading(Converter& c, platform::FileHandle file, const char* name) {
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
    report(msg::utf8_refused, {MessageArg::name(name)});
    c.exit_status = 1;
    return false;
  }
  c.input.attach(file, c.first_read, static_cast<size_t>(got));
  return true;
}

void check_standard_output() {
  TextWriter& out = standard_output();
  if (!out.flush()) {
    report_system_error(msg::standard_output_name.shift_jis, out.error());
    exit_program(1);
  }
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

void convert_to_stdout(Converter& c, const char* name) {
  platform::PathStatus status;
  bool exists;
  if (refuse_directory(name, &status, &exists)) return;
  platform::FileHandle file = platform::open_for_reading(name);
  if (file == platform::kNoFile) {
    report_system_error(name, errno);
    return;
  }
  if (!start_reading(c, file, name)) {
    platform::close_file(file);
    return;
  }
  convert_stream(c, c.input, standard_output(), name);
  platform::close_file(file);
  check_standard_output();
  if (c.input.failed()) {
    report_system_error(name, c.input.error());
    c.exit_status = 1;
  }
}

// Puts the previous contents back under the file's own name after the
// rewrite could not be completed. The backup is taken back only while it is
// still this file (a converter running beside this one may have replaced it
// with the backup of a file of the same stem); otherwise the contents are
// copied back from the file that is still open.
void restore_previous(const char* name, const std::string& backup, platform::FileHandle previous,
                      unsigned permissions) {
  platform::remove_file(name);
  if (platform::same_file(previous, backup.c_str())) {
    if (!platform::rename_file(backup.c_str(), name)) report_system_error(backup, errno);
    return;
  }
  platform::FileHandle out =
      platform::create_for_writing(name, permissions, platform::KeptBits::all_mode_bits);
  bool copied = out != platform::kNoFile && platform::rewind_file(previous);
  static uint8_t block[64 * 1024];
  for (long n; copied && (n = platform::read_bytes(previous, block, sizeof block)) != 0;) {
    copied = n > 0 && platform::write_bytes(out, block, static_cast<size_t>(n));
  }
  int error = errno;
  if (out != platform::kNoFile && !platform::close_file(out) && copied) {
    copied = false;
    error = errno;
  }
  if (!copied) report_system_error(name, error);
}

void convert_in_place(Converter& c, const char* name) {
  platform::PathStatus status;
  bool exists;
  if (refuse_directory(name, &status, &exists)) return;
  const Charset names = system_charsets().names;
  std::string backup = backup_name(name, names);
  if (has_backup_extension(name, names)) {
    report(msg::bak_refused, {MessageArg::name(name)});
    return;
  }
  platform::remove_file(backup.c_str());
  // The file is opened before it moves to its backup name and is read
  // through this handle to the end, whatever happens to that name meanwhile:
  // two converters working on x.txt and x.doc at once share x.bak, and
  // neither may ever read the other's file. A file that cannot be read is
  // reported with nothing renamed.
  platform::FileHandle in = platform::open_for_reading(name);
  if (in == platform::kNoFile) {
    report_system_error(name, errno);
    return;
  }
  if (!start_reading(c, in, name)) {
    platform::close_file(in);
    return;
  }
  if (!platform::rename_without_replacing(name, backup.c_str())) {
    report_system_error(name, errno);
    platform::close_file(in);
    return;
  }
  unsigned permissions = exists ? status.permissions : platform::default_permissions();
  platform::FileHandle out =
      platform::create_for_writing(name, permissions, platform::KeptBits::all_mode_bits);
  if (out == platform::kNoFile) {
    report_system_error(name, errno);
    restore_previous(name, backup, in, permissions);
    platform::close_file(in);
    return;
  }
  report(msg::now_converting, {MessageArg::name(name)});

  c.file_output.attach(out);
  convert_stream(c, c.input, c.file_output, name);
  int error = c.input.error();
  if (!c.file_output.flush() && error == 0) error = c.file_output.error();
  if (!platform::close_file(out) && error == 0) error = errno;
  if (error != 0) {
    // A short file must never stand under the file's name as if converted.
    report_system_error(name, error);
    restore_previous(name, backup, in, permissions);
    c.exit_status = 1;
  }
  platform::close_file(in);
}

// Reads the options from argv[1] on; returns the index of the first file
// argument.
int scan_options(Converter& c, int argc, char** argv) {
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
      case '-':
        act_on_long_option(c, arg, argv[0]);
        break;
      case '\0':
        c.options.opt_from_stdin = true;
        c.options.opt_to_stdout = true;
        break;
      case 't': {
        if (arg[2] == '\0') {
          report(msg::bad_t_option);
          print_usage(argv[0]);
        }
        TextWriter& out = standard_output();
        out.print(msg::definition_change_from, {MessageArg::name(definition_path())});
        set_definition_path(arg + 2, std::strlen(arg + 2));
        out.print(msg::definition_change_to, {MessageArg::name(definition_path())});
        out.flush();
        break;
      }
      default:
        report(msg::unknown_option, {MessageArg::name(arg)});
        print_usage(argv[0]);
    }
  }
  return i;
}

}  // namespace

int run_converter(int argc, char** argv) {
  platform::prepare_standard_streams();
  system_charsets();  // asked once, before anything is read or written
  if (argc < 2) print_usage(argv[0]);

  static Converter* converter = new Converter;
  Converter& c = *converter;
  c.buffers = static_cast<LineBuffers*>(std::malloc(sizeof(LineBuffers)));
  if (c.buffers == nullptr) {
    report(msg::no_memory);
    exit_program(1);
  }
  if (const char* value = std::getenv("TLVDEF")) set_definition_path(value, std::strlen(value));

  int first_file = scan_options(c, argc, argv);
  if (first_file == argc && !c.options.opt_from_stdin) print_usage(argv[0]);

  load_definitions(definition_path(), c.options.opt_to_stdout, &c.rule_list);
  if (!c.rules.build(c.rule_list.head)) {
    report(msg::rule_memory_failed);
    exit_program(1);
  }
  if (!c.modes.plain()) {
    c.encoded.reset(new (std::nothrow) EncodedConverter(c.rules, c.options, c.modes));
    if (!c.encoded || !c.encoded->ready()) {
      report(msg::no_memory);
      exit_program(1);
    }
  }

  if (c.options.opt_from_stdin) {
    if (start_reading(c, platform::standard_input(), "-")) {
      convert_stream(c, c.input, standard_output(), "-");
    }
    check_standard_output();
    if (c.input.failed()) {
      report_system_error("-", c.input.error());
      return 1;
    }
    return c.exit_status;
  }

  for (int i = first_file; i < argc; ++i) {
    char** names = expand_argument(argv[i], system_charsets().names);
    for (char** name = names; *name != nullptr; ++name) {
      if (c.options.opt_to_stdout) {
        convert_to_stdout(c, *name);
      } else {
        convert_in_place(c, *name);
      }
    }
    free_expansion(names);
  }
  check_standard_output();
  return c.exit_status;
}

}  // namespace tolvane
