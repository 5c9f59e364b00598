// Names grouped by what their rewrites touch: the file a name denotes once
// links are followed, and the backup beside it.
#include "rewrite_groups.h"

#include <numeric>
#include <string_view>
#include <unordered_map>

#include "backup_name.h"
#include "platform/file_system.h"
#include "platform/replace.h"

namespace tolvane {

namespace {

std::string identity_key(char kind, const platform::FileIdentity& id) {
  return std::string(1, kind) + std::to_string(id.device) + ":" + std::to_string(id.file_number);
}

// The backup the rewrite of `target` takes: its folder by identity, where
// the folder can be looked up, and its name without regard to case (on a
// system that ignores case, "X.bak" and "x.bak" are one file; elsewhere
// two names in one group merely wait for each other).
std::string backup_key(const std::string& target, Charset charset, FolderMemo* memo) {
  std::string backup = backup_name(target, charset);
  size_t start = last_component_start(backup, charset);
  std::string folder = backup.substr(0, start);
  if (memo->key.empty() || memo->folder != folder) {
    platform::FileIdentity id;
    memo->key = platform::file_identity(folder.empty() ? "." : folder.c_str(), &id)
                    ? identity_key('D', id)
                    : "P" + folder;
    memo->folder = folder;
  }
  std::string key = "B" + memo->key + '/';
  for (size_t i = start; i < backup.size(); ++i) {
    char c = backup[i];
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

size_t find_root(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

RewriteKeys rewrite_keys(const std::string& name, Charset charset, FolderMemo* memo) {
  RewriteKeys keys;
  std::string target;
  bool is_directory = false;
  if (!platform::follow_links(name, &target, &is_directory)) target = name;
  platform::FileIdentity id;
  if (platform::file_identity(target.c_str(), &id)) keys.file = identity_key('F', id);
  keys.backup = backup_key(target, charset, memo);
  // A link's own name may carry the backup extension and is refused as
  // such; it touches nothing, but is kept beside what it names.
  if (target != name) keys.link_backup = backup_key(name, charset, memo);
  return keys;
}

std::vector<std::vector<size_t>> group_by_keys(const std::vector<RewriteKeys>& keys) {
  std::vector<size_t> parent(keys.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  // The keys stay where they are for the whole call: the map only points
  // into them, so that no key is copied.
  std::unordered_map<std::string_view, size_t> first_with;
  first_with.reserve(2 * keys.size());
  auto join = [&](const std::string& key, size_t i) {
    if (key.empty()) return;
    auto found = first_with.emplace(key, i);
    if (found.second) return;
    size_t a = find_root(parent, found.first->second);
    size_t b = find_root(parent, i);
    // The lower index stays the root, so that a group is known by its first name.
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    join(keys[i].file, i);
    join(keys[i].backup, i);
    join(keys[i].link_backup, i);
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> group_of(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t root = find_root(parent, i);
    if (root == i) {
      group_of[i] = groups.size();
      groups.emplace_back();
    }
    groups[group_of[root]].push_back(i);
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
