/*
 * Builds a recording's file name from its channel, programme and start time, passing each name
 * part through SafePart, which trims spaces and tabs, cuts long text at a UTF-8 character boundary
 * and replaces characters file names cannot hold.
 */
#include "record/record_names.h"

#include <cstdio>
#include <cstring>

namespace qelvu {

namespace {

// Each name's bytes at most, so that the whole name stays under the 255 bytes of a file name.
constexpr size_t kMaxPart = 100;

// Trims, then cuts, then replaces, so the cut counts bytes of the trimmed text. For example, 150
// bytes of 3-byte characters cut at 100 land inside the 34th character, so `cut` steps back to 99
// and 33 whole characters stay.
std::string SafePart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.size() > kMaxPart) {
    size_t cut = kMaxPart;
    // Never within a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  std::string part(text);
  for (char& c : part) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  // Only the first byte is replaced, so "..x" becomes "_.x"; a part can then never be "." or "..".
  if (part.starts_with('.')) part[0] = '_';
  return part;
}

}  // namespace

std::string RecordingFileName(std::string_view channel, std::string_view programme,
                              const std::tm& local_start, std::string_view extension) {
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d.%02d", local_start.tm_year + 1900,
                local_start.tm_mon + 1, local_start.tm_mday, local_start.tm_hour,
                local_start.tm_min);
  std::string name = SafePart(channel);
  const std::string title = SafePart(programme);
  // An empty or all-blank channel still gives a first part, so the name never begins with " - ".
  if (name.empty()) name = "_";
  if (!title.empty()) name += " - " + title;
  return name + " - " + when + std::string(extension);
}

}  // namespace qelvu
