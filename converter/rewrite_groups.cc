// Names grouped by what their rewrites touch: the file a name denotes once
// links are followed, and the backup beside it.
#include "rewrite_groups.h"

#include <numeric>

#include "backup_name.h"
#include "platform/file_system.h"
#include "platform/replace.h"

namespace tolvane {

namespace {

// Kinds of key, so that a file and a folder of one identity, or a folder's
// identity and a spelt folder, never hash alike on purpose.
enum : uint64_t { kFileKey = 1, kFolderKey = 2, kSpeltFolderKey = 3 };

// The last step of a 64-bit hash: every input bit reaches every output bit.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53u;
  h ^= h >> 33;
  return h;
}

uint64_t nonzero(uint64_t h) { return h != 0 ? h : 1; }

uint64_t identity_key(uint64_t kind, const platform::FileIdentity& id) {
  return nonzero(mix(mix(id.device * 4 + kind) ^ id.file_number));
}

// FNV-1a over `size` bytes, from `h`; `fold` takes ASCII letters as lower case.
uint64_t hash_bytes(uint64_t h, const char* data, size_t size, bool fold) {
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

// The backup the rewrite of `target` takes: its folder by identity, where
// the folder can be looked up, and its name without regard to case (on a
// system that ignores case, "X.bak" and "x.bak" are one file; elsewhere
// two names in one group merely wait for each other).
uint64_t backup_key(const std::string& target, Charset charset, FolderMemo* memo) {
  std::string backup = backup_name(target, charset);
  size_t start = last_component_start(backup, charset);
  if (memo->key == 0 || memo->folder.compare(0, std::string::npos, backup, 0, start) != 0) {
    memo->folder.assign(backup, 0, start);
    platform::FileIdentity id;
    memo->device_known = platform::file_identity(start == 0 ? "." : memo->folder.c_str(), &id);
    memo->device = id.device;
    memo->listing = FolderMemo::Listing::untried;
    memo->key = memo->device_known
                    ? identity_key(kFolderKey, id)
                    : nonzero(mix(hash_bytes(kSpeltFolderKey, backup.data(), start, false)));
  }
  return nonzero(mix(hash_bytes(memo->key, backup.data() + start, backup.size() - start, true)));
}

size_t find_root(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// The first name with each key, in a table of open addressing: keys are
// hashes already, and none is 0. A slot holds only which key of which name
// it stands for (0: none), the key itself being read from the names' keys:
// half the memory of slots that hold both, which a run of many names
// touches afresh.
class FirstWith {
 public:
  FirstWith(const std::vector<RewriteKeys>& keys, size_t count) : keys_(keys) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
  }

  // The name first seen with key number `which` of name `index`; `index`
  // if it is the first.
  size_t find_or_add(size_t index, int which) {
    uint64_t key = key_of(index, which);
    for (size_t at = static_cast<size_t>(key) & mask_;; at = (at + 1) & mask_) {
      size_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = 3 * index + static_cast<size_t>(which) + 1;
        return index;
      }
      size_t first = (slot - 1) / 3;
      if (key_of(first, static_cast<int>((slot - 1) % 3)) == key) return first;
    }
  }

 private:
  uint64_t key_of(size_t index, int which) const {
    const RewriteKeys& k = keys_[index];
    return which == 0 ? k.file : which == 1 ? k.backup : k.link_backup;
  }

  const std::vector<RewriteKeys>& keys_;
  std::vector<size_t> slots_;
  size_t mask_ = 0;
};

}  // namespace

RewriteKeys rewrite_keys(const std::string& name, Charset charset, FolderMemo* memo) {
  RewriteKeys keys;
  std::string target;
  bool is_directory = false;
  platform::FileIdentity id;
  bool found = false;
  if (!platform::follow_links(name, &target, &is_directory, &id, &found)) {
    target = name;
    found = platform::file_identity(target.c_str(), &id);
  }
  if (found) keys.file = identity_key(kFileKey, id);
  keys.backup = backup_key(target, charset, memo);
  // A link's own name may carry the backup extension and is refused as
  // such; it touches nothing, but is kept beside what it names.
  if (target != name) keys.link_backup = backup_key(name, charset, memo);
  return keys;
}

RewriteKeys listed_file_keys(const std::string& name, uint64_t file_number, Charset charset,
                             FolderMemo* memo) {
  RewriteKeys keys;
  // No link: the name is its own target, and its backup is beside it.
  keys.backup = backup_key(name, charset, memo);
  if (memo->listing == FolderMemo::Listing::untried) {
    platform::FileIdentity id;
    bool agrees = memo->device_known && platform::file_identity(name.c_str(), &id) &&
                  id.device == memo->device && id.file_number == file_number;
    memo->listing = agrees ? FolderMemo::Listing::agrees : FolderMemo::Listing::differs;
  }
  if (memo->listing != FolderMemo::Listing::agrees) return rewrite_keys(name, charset, memo);
  platform::FileIdentity id;
  id.device = memo->device;
  id.file_number = file_number;
  keys.file = identity_key(kFileKey, id);
  return keys;
}

std::vector<size_t> group_leaders(const std::vector<RewriteKeys>& keys) {
  std::vector<size_t> parent(keys.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  size_t count = 0;  // the table holds the keys there are, mostly two a name
  for (const RewriteKeys& k : keys) count += (k.file != 0) + (k.backup != 0) + (k.link_backup != 0);
  FirstWith first_with(keys, count);
  auto join = [&](uint64_t key, size_t i, int which) {
    if (key == 0) return;
    size_t first = first_with.find_or_add(i, which);
    if (first == i) return;
    size_t a = find_root(parent, first);
    size_t b = find_root(parent, i);
    // The lower index stays the root, so that a group is known by its first name.
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    join(keys[i].file, i, 0);
    join(keys[i].backup, i, 1);
    join(keys[i].link_backup, i, 2);
  }
  for (size_t i = 0; i < keys.size(); ++i) parent[i] = find_root(parent, i);
  return parent;
}

std::vector<std::vector<size_t>> group_by_keys(const std::vector<RewriteKeys>& keys) {
  std::vector<size_t> leader = group_leaders(keys);
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> group_of(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (leader[i] == i) {
      group_of[i] = groups.size();
      groups.emplace_back();
    }
    groups[group_of[leader[i]]].push_back(i);
  }
  return groups;
}

std::vector<std::vector<size_t>> rewrite_groups(const std::vector<std::string>& names,
                                                Charset charset) {
  std::vector<RewriteKeys> keys;
  keys.reserve(names.size());
  FolderMemo memo;
  for (const std::string& name : names) keys.push_back(rewrite_keys(name, charset, &memo));
  return group_by_keys(keys);
}

}  // namespace tolvane
