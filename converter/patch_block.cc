// The version text and the patch block, kept together as one initialised
// record: the NUL that ends the version text is the byte in front of the
// marker, which the installer's scan relies on.
#include "patch_block.h"

#include <cstring>

namespace tolvane {

namespace {

struct ImageRecord {
  char version[34];
  PatchBlock block;
};
static_assert(sizeof(ImageRecord) == 34 + patch_format::kBlockSize,
              "the record must have no padding");

// Written at run time (the path is the working path buffer), so it lives in
// initialised, writable data. The marker text is spelt nowhere else in this
// program: the installer requires it to occur exactly once in the image.
#if defined(__GNUC__)
__attribute__((used))
#endif
ImageRecord image_record = {
    TOLVANE_VERSION " $Date: 1997/04/18 14:33:09 $",
    {"-*-Patch-*-", "tolvane.def"},
};

// Every access goes through this volatile pointer, so that no optimiser, even
// across the whole program, can fold the stored path into its readers or
// drop the marker that nothing reads.
ImageRecord* volatile record_address = &image_record;

}  // namespace

const char* version_text() { return record_address->version; }

const char* definition_path() { return record_address->block.definition_path; }

void set_definition_path(const char* value, size_t length) {
  char* field = record_address->block.definition_path;
  constexpr size_t kWritable = sizeof record_address->block.definition_path - 1;
  if (length > kWritable) length = kWritable;
  std::memcpy(field, value, length);
  std::memset(field + length, 0, kWritable - length);
}

}  // namespace tolvane
