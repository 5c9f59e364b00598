// One file rewritten in place without ever risking its contents.
#include "in_place.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "backup_name.h"
#include "platform/file_system.h"
#include "platform/replace.h"

namespace tolvane {

namespace {

using Outcome = InPlaceResult::Outcome;

InPlaceResult failed(int error) { return {Outcome::kFailed, error != 0 ? error : EIO}; }

// 64-bit FNV-1a: a short, stable stand-in for a name too long to repeat.
uint64_t name_hash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

// Waits until no rewrite holds the file under `path` any more, unless that
// is the file `ours` that we hold ourselves.
void wait_for_holder(const char* path, const platform::OpenFileStatus& ours) {
  platform::FileHandle file = platform::open_for_reading(path);
  platform::OpenFileStatus status;
  if (file == platform::kNoFile) return;
  platform::RewriteLock lock;
  if (platform::open_file_status(file, &status) &&
      (status.device != ours.device || status.file_id != ours.file_id) &&
      platform::lock_for_rewrite(&file, status, &lock) == platform::LockResult::kLocked) {
    platform::release_rewrite_lock(&lock);
  }
  if (file != platform::kNoFile) platform::close_file(file);
}

// The converted text goes here. As long as it matches the file's own bytes
// no new file is made, so that a file whose text is already converted is
// left alone; the new file is created at the first difference, and the
// matching part is copied into it from the file.
class Rewrite final : public ByteSink {
 public:
  Rewrite(const std::string& target, Charset names, platform::FileHandle& in,
          const platform::OpenFileStatus& status, InPlaceWork& work, const InPlaceHooks& hooks)
      : target_(target), names_(names), in_(in), status_(status), work_(work), hooks_(hooks) {}

  ~Rewrite() {
    if (out_ != platform::kNoFile) platform::close_file(out_);
    if (created_) platform::remove_file(new_file_.c_str());
    forget_temporaries();
  }

  bool write(const uint8_t* data, size_t size) override {
    if (out_ == platform::kNoFile) {
      if (matches(data, size)) {
        matched_ += size;
        return true;
      }
      if (!start_new_file()) return false;
    }
    return platform::write_bytes(out_, data, size);
  }

  // Ends the rewrite once the whole text went through write(): the new file
  // takes the name and the previous contents the backup name, unless there
  // was no difference at all.
  InPlaceResult finish() {
    if (out_ == platform::kNoFile) {
      if (matched_ == status_.size) return {Outcome::kUnchanged, 0};
      // The file holds more than its text (a Ctrl-Z and what follows it).
      if (!start_new_file()) return failed(errno);
    }
    platform::FileHandle out = out_;
    out_ = platform::kNoFile;
    if (!platform::close_file(out)) return failed(errno);
    // Read to the end; where no open file may be replaced it is closed now.
    platform::close_before_replace(&in_);
    std::string backup = backup_name(target_, names_);
    spare_ = rewrite_name(target_, 1, names_);
    if (hooks_.temporary != nullptr) hooks_.temporary(hooks_.context, 1, spare_.c_str());
    bool placed = platform::put_in_place(target_.c_str(), new_file_.c_str(), backup.c_str(),
                                         spare_.c_str(), status_.permissions, hooks_.before_step,
                                         hooks_.context);
    int error = errno;
    if (placed) {
      // Our names are gone, and may be another rewrite's from now on.
      forget_temporaries();
      created_ = false;
      return {Outcome::kConverted, 0};
    }
    platform::remove_file(spare_.c_str());
    return failed(error);
  }

 private:
  bool matches(const uint8_t* data, size_t size) {
    if (size > status_.size - matched_) return false;
    for (size_t done = 0; done < size;) {
      size_t want = size - done < sizeof work_.compared ? size - done : sizeof work_.compared;
      long got = platform::read_at(in_, work_.compared, want, matched_ + done);
      if (got <= 0 || std::memcmp(work_.compared, data + done, static_cast<size_t>(got)) != 0) {
        return false;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  }

  // Creates our hidden new file and copies into it the part of the file that
  // the converted text has matched so far.
  bool start_new_file() {
    new_file_ = rewrite_name(target_, 0, names_);
    if (hooks_.temporary != nullptr) hooks_.temporary(hooks_.context, 0, new_file_.c_str());
    if (hooks_.before_step != nullptr) hooks_.before_step(hooks_.context, "create");
    out_ = platform::create_new_file(new_file_.c_str(), status_);
    if (out_ == platform::kNoFile && errno == EEXIST) {
      // Whoever holds the file's lock, as we do now, owns its hidden names;
      // this one is left over. Either a converter was killed, or one has
      // just given the name its new file and is about to remove its hidden
      // name, which holds the previous contents and their lock until then.
      wait_for_holder(new_file_.c_str(), status_);
      platform::remove_file(new_file_.c_str());
      out_ = platform::create_new_file(new_file_.c_str(), status_);
    }
    if (out_ == platform::kNoFile) return false;
    created_ = true;
    for (uint64_t done = 0; done < matched_;) {
      uint64_t left = matched_ - done;
      size_t want = left < sizeof work_.compared ? static_cast<size_t>(left) : sizeof work_.compared;
      long got = platform::read_at(in_, work_.compared, want, done);
      if (got <= 0) {
        if (got == 0) errno = EIO;
        return false;
      }
      if (!platform::write_bytes(out_, work_.compared, static_cast<size_t>(got))) return false;
      done += static_cast<uint64_t>(got);
    }
    return true;
  }

  void forget_temporaries() {
    if (hooks_.temporary == nullptr) return;
    hooks_.temporary(hooks_.context, 0, nullptr);
    hooks_.temporary(hooks_.context, 1, nullptr);
  }

  const std::string& target_;
  Charset names_;
  platform::FileHandle& in_;
  const platform::OpenFileStatus& status_;
  InPlaceWork& work_;
  const InPlaceHooks& hooks_;
  std::string new_file_;
  std::string spare_;
  platform::FileHandle out_ = platform::kNoFile;
  bool created_ = false;
  uint64_t matched_ = 0;
};

// Opens the file that `name` denotes now, takes its lock and looks at it. A
// converter that had to wait may find the name moved on to a new file
// meanwhile (another converter's rewrite); it then starts again with that
// one. A directory and a backup are never opened as text, renamed or backed
// up; nor is a link to a backup, whose backup name would be its own.
// Returns nothing once the file is open and locked, else why not.
// A name that a listing gave as a regular file is opened as it stands
// (`direct`), without a look-up of its own; a link, a directory or a name
// that cannot be opened so takes the way through the links.
std::optional<InPlaceResult> open_and_lock(const std::string& name, Charset names, bool direct,
                                           std::string* target,
                                           platform::FileHandle* in,
                                           platform::OpenFileStatus* status,
                                           platform::RewriteLock* lock) {
  for (;;) {
    if (direct) {
      *target = name;
      if (has_backup_extension(name, names)) return InPlaceResult{Outcome::kBackupName, 0};
      // Whatever refuses the open (a link, or a directory where the system
      // opens none) is met again the way through the links, which says why.
      *in = platform::open_unlinked_for_reading(name.c_str());
      if (*in == platform::kNoFile) {
        direct = false;
        continue;
      }
      if (!platform::open_file_status(*in, status)) break;
      if (status->is_directory) {
        platform::close_file(*in);
        direct = false;
        continue;
      }
    } else {
      bool is_directory;
      if (!platform::follow_links(name, target, &is_directory)) return failed(errno);
      if (is_directory) return InPlaceResult{Outcome::kDirectory, EISDIR};
      if (has_backup_extension(name, names) || has_backup_extension(*target, names)) {
        return InPlaceResult{Outcome::kBackupName, 0};
      }
      *in = platform::open_for_reading(target->c_str());
      if (*in == platform::kNoFile) return failed(errno);
      if (!platform::open_file_status(*in, status)) break;
    }
    platform::LockResult locked = platform::lock_for_rewrite(in, *status, lock);
    if (locked == platform::LockResult::kWaited) continue;
    if (locked == platform::LockResult::kFailed) break;
    // Whoever had the lock before us may have replaced the file under the
    // name while we were opening it.
    if (platform::still_named(*status, target->c_str())) return std::nullopt;
    platform::release_rewrite_lock(lock);
    platform::close_file(*in);
  }
  int error = errno;
  platform::close_file(*in);
  return failed(error);
}

}  // namespace

std::string rewrite_name(const std::string& path, int slot, Charset names) {
  size_t start = last_component_start(path, names);
  std::string_view base = std::string_view(path).substr(start);
  const char* suffix = slot == 0 ? ".tolvane-new" : ".tolvane-old";
  std::string name = path.substr(0, start) + ".";
  // Most systems take at most 255 bytes in a name; a longer one keeps its
  // start and a hash of the whole, so that two names stay two.
  if (base.size() + 1 + std::strlen(suffix) <= 255) {
    name += base;
  } else {
    static const char kHex[] = "0123456789abcdef";
    name += base.substr(0, 200);
    name += '~';
    uint64_t h = name_hash(base);
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 15];
  }
  return name + suffix;
}

InPlaceResult rewrite_in_place(const std::string& name, Charset names,
                               const TextConversion& conversion, InPlaceWork& work,
                               const InPlaceHooks& hooks, bool listed_as_file) {
  std::string target;
  platform::FileHandle in;
  platform::OpenFileStatus status;
  platform::RewriteLock lock;
  if (auto refused = open_and_lock(name, names, listed_as_file, &target, &in, &status, &lock)) {
    return *refused;
  }
  if (hooks.started != nullptr) hooks.started(hooks.context, name);

  InPlaceResult result;
  {
    Rewrite rewrite(target, names, in, status, work, hooks);
    work.writer.attach_sink(&rewrite);
    int error = conversion.convert(conversion.context, in, work.writer, name);
    if (error == kConversionRefused) {
      result = {Outcome::kRefused, 0};
    } else {
      if (!work.writer.flush() && error == 0) error = work.writer.error();
      result = error != 0 ? failed(error) : rewrite.finish();
    }
    work.writer.attach(platform::kNoFile);
  }
  if (in != platform::kNoFile) platform::close_file(in);
  platform::release_rewrite_lock(&lock);
  return result;
}

namespace {

struct PlainConversion {
  const RuleIndex& rules;
  const ConverterOptions& options;
  InPlaceWork& work;
};

int convert_plain(void* context, platform::FileHandle in, TextWriter& out, const std::string& name) {
  (void)name;
  auto& plain = *static_cast<PlainConversion*>(context);
  plain.work.reader.attach(in);
  convert_stream(plain.work.reader, out, plain.rules, plain.options, plain.work.converted);
  return plain.work.reader.error();
}

}  // namespace

InPlaceResult convert_in_place(const std::string& name, const RuleIndex& rules,
                               const ConverterOptions& options, InPlaceWork& work,
                               const InPlaceHooks& hooks, Charset names) {
  PlainConversion plain{rules, options, work};
  return rewrite_in_place(name, names, TextConversion{convert_plain, &plain}, work, hooks);
}

}  // namespace tolvane
