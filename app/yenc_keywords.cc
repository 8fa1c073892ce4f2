#include "app/yenc_keywords.h"

#include "app/ascii_case.h"

namespace app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// Where the word of field `name` (in lower case) begins, or npos: fields
// are name=value words between blanks, in any order.
std::size_t field_at(std::string_view line, std::string_view name) {
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    std::size_t word_end = at;
    while (word_end < line.size() && !is_blank(line[word_end])) ++word_end;
    const std::string_view word = line.substr(at, word_end - at);
    if (word.size() > name.size() && word[name.size()] == '=' &&
        starts_with_folded(word, name)) {
      return at;
    }
    at = word_end;
  }
  return std::string_view::npos;
}

// The value of the field `name`, up to the next blank.
std::optional<std::string_view> field(std::string_view line,
                                      std::string_view name) {
  line = without_line_end(line);
  const std::size_t at = field_at(line, name);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view value = line.substr(at + name.size() + 1);
  return value.substr(0, value.find_first_of(" \t"));
}

// A decimal number: digits whose value fits 64 bits, leading zeros too.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A CRC counts only as 1 to 8 hexadecimal digits, in any case: real posts
// show short ones, and longer ones that no CRC-32 can be.
std::optional<std::uint32_t> hexadecimal(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const char f = fold(c);
    std::uint32_t digit = 0;
    if (f >= '0' && f <= '9') {
      digit = static_cast<std::uint32_t>(f - '0');
    } else if (f >= 'a' && f <= 'f') {
      digit = static_cast<std::uint32_t>(f - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// How many of the first `most` bytes of `text` keep whole UTF-8
// sequences: a name cut there must not end inside a character.
std::size_t whole_characters(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t size = most;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  return size;
}

}  // namespace

// A name is the rest of its line, blanks and all, as yEnc puts it last.
BlockLabel label_of(std::string_view ybegin) {
  BlockLabel label;
  const auto part = field(ybegin, "part");
  label.multi_part = part.has_value();
  if (part) label.part = decimal(*part);
  const std::string_view line = without_line_end(ybegin);
  const std::size_t at = field_at(line, "name");
  if (at == std::string_view::npos) return label;
  std::string_view name = line.substr(at + 5);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  label.named = true;
  label.name_size = whole_characters(name, BlockLabel::kMostName);
  for (std::size_t i = 0; i < label.name_size; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    label.name[i] = c < 0x20 ? '?' : name[i];
  }
  return label;
}

BlockClaim claim_of(std::string_view yend, bool multi_part) {
  BlockClaim claim;
  const auto size = field(yend, "size");
  if (size) claim.size = decimal(*size);
  if (!claim.size) return claim;
  const auto crc = field(yend, multi_part ? "pcrc32" : "crc32");
  if (crc) claim.crc = hexadecimal(*crc);
  return claim;
}

}  // namespace app
