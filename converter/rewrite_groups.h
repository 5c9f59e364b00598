// Which names of one argument may be rewritten in place at the same time:
// two rewrites that could touch one file (the same file under two names, or
// two files whose backups share a name) must run one after the other, in
// the order of the names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "charset.h"

namespace tolvane {

/// What the rewrite of one name may touch, each as a 64-bit hash of what it
/// names (0: nothing): names that have a key in common must be rewritten
/// one after the other. Two different things that hash alike only make two
/// names wait for each other, which is never wrong.
struct RewriteKeys {
  uint64_t file = 0;         // the file the name denotes, by identity
  uint64_t backup = 0;       // the backup beside it, by its folder's identity
  uint64_t link_backup = 0;  // for a link, the backup its own name would take
};

/// The folder last looked up, so that names of one folder look it up once.
struct FolderMemo {
  std::string folder;
  uint64_t key = 0;  // 0: not looked up yet
  bool device_known = false;  // the folder could be looked up: it is on `device`
  uint64_t device = 0;
  // Whether the file numbers its listing gave are those a look-up gives, on
  // the folder's device: tried once, on the first listed name. Stacked file
  // systems may list one number and report another, or another device.
  enum class Listing { untried, agrees, differs } listing = Listing::untried;
};

/// Looks `name` up; a file that cannot be looked up is known by the backup
/// name alone, as it is spelt. Safe to call from several threads at once,
/// each with a memo of its own.
RewriteKeys rewrite_keys(const std::string& name, Charset charset, FolderMemo* memo);

/// rewrite_keys() for a name that a listing gave as a regular file with the
/// file number `file_number` (nonzero): the same keys, from one look-up of
/// its folder and of one file in it, not one of every name.
RewriteKeys listed_file_keys(const std::string& name, uint64_t file_number, Charset charset,
                             FolderMemo* memo);

/// The groups of group_by_keys() as one index per name: the first name of
/// the group it belongs to (itself for the first).
std::vector<size_t> group_leaders(const std::vector<RewriteKeys>& keys);

/// Sorts names, given by their keys, into groups: the names of a group may
/// share a file or a backup with one another, never with those of another
/// group. Each group holds indexes in ascending order; the groups are in the
/// order of their first names.
std::vector<std::vector<size_t>> group_by_keys(const std::vector<RewriteKeys>& keys);

/// group_by_keys() over the keys of `names`.
std::vector<std::vector<size_t>> rewrite_groups(const std::vector<std::string>& names,
                                                Charset charset);

}  // namespace tolvane
