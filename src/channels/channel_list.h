// The channel list's text forms: cache-file location, line splitting and field reading.
//
// Names, suffixes and the cache file are GBK byte strings and are never re-encoded here.
// Everything in this header is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvu {

// Returns the Index-th field (counted from 1) of Text split by Separator; empty when the field
// is empty or does not exist. Text and Separator end at their first NUL byte.
// Text is read by characters, as GB18030 (and so GBK) forms them: a byte 0x81-0xFE followed by
// one of 0x40-0x7E or 0x80-0xFE is one character, as is such a byte followed by 0x30-0x39,
// 0x81-0xFE and 0x30-0x39; every other byte is one of its own. A separator only counts where a
// character starts: many characters end in the byte of "|" (東 is 96 7C).
std::string GetField(std::string_view text, std::string_view separator, int index);

// Expands every %NAME% in Template from the environment. An undefined variable is an expansion
// failure and gives the empty path. A '%' with no closing '%' is kept as it stands.
std::string ExpandEnvPath(std::string_view path_template);

// The cache file's path: under $XDG_CACHE_HOME, or ~/.cache when that is unset or empty.
std::string GetCacheFileName();

// Splits cache text into lines. A line ends at CR, LF or CR LF; a NUL ends the whole text; a last
// line without an end still counts; the final line end gives no empty line.
std::vector<std::string_view> SplitCacheLines(std::string_view text);

// Joins lines, each followed by CR LF: the form in which the cache file is written.
std::string JoinCacheLines(const std::vector<std::string_view>& lines);

// One cache line: category, "|", name, "|", URL suffix, "|" (without the line end); with
// `options`, a playlist channel's, they follow as a fourth field with its own "|".
// None when the line would not read back as these fields: a field holding a "|" where a
// character starts, a CR, LF or NUL byte, or ending in part of a character that would take the
// next "|" with it. Such a channel cannot be kept in the file's format.
std::optional<std::string> ComposeCacheLine(std::string_view category, std::string_view name,
                                            std::string_view suffix, std::string_view options = {});
// ComposeCacheLine's line and CR LF appended to `text`, which gathers a whole file; false, and
// `text` as it was, when there is no such line.
bool AppendCacheLine(std::string& text, std::string_view category, std::string_view name,
                     std::string_view suffix, std::string_view options = {});

// Reads a whole regular file as bytes, at most `max_size` of them. Throws std::runtime_error
// with a message naming the file and the reason when it cannot be opened or read, is no regular
// file (a FIFO, a device, a folder: never waited on, never read) or is larger than `max_size`.
std::string ReadFileBytes(const std::string& path, size_t max_size = SIZE_MAX);

}  // namespace qelvu
