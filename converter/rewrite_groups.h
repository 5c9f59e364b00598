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

/// Sorts `names` into groups: the names of a group may share a file or a
/// backup with one another, never with those of another group. Each group
/// holds indexes into `names` in ascending order; the groups are in the
/// order of their first names. A name whose file cannot be looked up is
/// grouped by its backup name alone, as it is spelt.
std::vector<std::vector<size_t>> rewrite_groups(const std::vector<std::string>& names,
                                                Charset charset);

}  // namespace tolvane
