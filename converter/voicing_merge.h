// The second stage: a voiced or semi-voiced sound mark behind a katakana that
// takes it is merged into that kana (カ゛ becomes ガ, ハ゜ becomes パ).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

/// True for the katakana that ゛ merges into: カキクケコサシスセソタチツテトハヒフヘホ
/// (codes lead * 256 + trail).
bool takes_voiced_mark(unsigned code);

/// True for the katakana that ゜ merges into: ハヒフヘホ.
bool takes_semi_voiced_mark(unsigned code);

/// Merges the marks of `size` bytes of `line` in place and returns the new
/// length, which is never greater. Every byte from 0x80 up starts a two-byte
/// character here (a different test from the mapping stage's); such a byte
/// that ends the piece is kept as it is.
size_t merge_voicing_marks(uint8_t* line, size_t size);

}  // namespace tolvane
