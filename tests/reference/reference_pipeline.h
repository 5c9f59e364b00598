// The straightforward forms of the conversion, kept apart from the converter
// so that its faster code can be checked against them byte for byte: the
// rule lookup walks the list from its head, each stage is a plain loop of
// its own, and the DOS text rules are applied to the whole input at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion_rule.h"
#include "options.h"

namespace reference {

/// The mapping stage, walking `rules` from its head for each character.
size_t map_line(const uint8_t* line, size_t size, const tolvane::ConversionRule* rules,
                uint8_t* out);

/// The voicing-mark merge, in place; returns the new length.
size_t merge_voicing_marks(uint8_t* line, size_t size);

/// The output shaping; returns the end of what was written to `out`.
uint8_t* write_shaped_line(const uint8_t* line, size_t size,
                           const tolvane::ConverterOptions& options, uint8_t* out);

/// The three stages over one piece, as the shaped bytes (line feeds as they
/// are, before the stream turns them into CR LF).
std::string convert_piece(const std::string& piece, const tolvane::ConversionRule* rules,
                          const tolvane::ConverterOptions& options);

/// A whole input read as a DOS text stream, cut into pieces of at most 1023
/// bytes that never end inside a character (but at the end of the input),
/// converted, and written as a DOS text stream.
std::string convert_text(const std::string& input, const tolvane::ConversionRule* rules,
                         const tolvane::ConverterOptions& options);

}  // namespace reference
