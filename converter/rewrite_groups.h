// Which names of one argument may be rewritten in place at the same time:
// two rewrites that could touch one file (the same file under two names, or
// two files whose backups share a name) must run one after the other, in
// the order of the names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "charset.h"

namespace tolvane {

/// What the rewrite of one name may touch: names that have a key in common
/// (an empty key counts for nothing) must be rewritten one after the other.
struct RewriteKeys {
  std::string file;         // the file the name denotes, by identity
  std::string backup;       // the backup beside it, by its folder's identity
  std::string link_backup;  // for a link, the backup its own name would take
};

/// The folder last looked up, so that names of one folder look it up once.
struct FolderMemo {
  std::string folder;
  std::string key;
};

/// Looks `name` up; a file that cannot be looked up is known by the backup
/// name alone, as it is spelt. Safe to call from several threads at once,
/// each with a memo of its own.
RewriteKeys rewrite_keys(const std::string& name, Charset charset, FolderMemo* memo);

/// Sorts names, given by their keys, into groups: the names of a group may
/// share a file or a backup with one another, never with those of another
/// group. Each group holds indexes in ascending order; the groups are in the
/// order of their first names.
std::vector<std::vector<size_t>> group_by_keys(const std::vector<RewriteKeys>& keys);

/// group_by_keys() over the keys of `names`.
std::vector<std::vector<size_t>> rewrite_groups(const std::vector<std::string>& names,
                                                Charset charset);

}  // namespace tolvane
