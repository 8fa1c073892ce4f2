#include "app/yenc_keywords.h"

#include <algorithm>

#include "app/ascii_case.h"

namespace app {
namespace {

constexpr std::string_view kName = "name";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A hexadecimal digit's value, or -1.
int hex_digit(char c) {
  const char f = fold(c);
  if (f >= '0' && f <= '9') return f - '0';
  if (f >= 'a' && f <= 'f') return f - 'a' + 10;
  return -1;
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

// A CRC counts only as 1 to 8 hexadecimal digits: real posts show short
// ones, and longer ones that no CRC-32 can be.
void NumberField::take(char c) {
  if (!valid_) return;
  ++digits_;
  if (base_ == Base::hexadecimal) {
    const int digit = hex_digit(c);
    valid_ = digit >= 0 && digits_ <= 8;
    if (valid_) value_ = value_ << 4 | static_cast<std::uint64_t>(digit);
    return;
  }
  if (c < '0' || c > '9') {
    valid_ = false;
    return;
  }
  const auto digit = static_cast<std::uint64_t>(c - '0');
  valid_ = value_ <= (UINT64_MAX - digit) / 10;
  value_ = value_ * 10 + digit;
}

std::optional<std::uint64_t> NumberField::value() const {
  if (!found_ || !valid_ || digits_ == 0) return std::nullopt;
  return value_;
}

KeywordFields KeywordFields::of_ybegin() {
  return {{"part", NumberField::Base::decimal},
          {"", NumberField::Base::decimal},
          true};
}

KeywordFields KeywordFields::of_yend(bool multi_part) {
  return {{"size", NumberField::Base::decimal},
          {multi_part ? "pcrc32" : "crc32", NumberField::Base::hexadecimal},
          false};
}

// A CR may be the line's end, CR LF as saved: it counts once a byte other
// than the LF follows it.
void KeywordFields::add(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    i = skip_idle(piece, i);
    if (i == piece.size()) return;
    const char c = piece[i++];
    if (c == '\n') {
      crs_ = 0;
      end_word();
      return;
    }
    if (c == '\r') {
      ++crs_;
      continue;
    }
    for (; crs_ > 0; --crs_) byte('\r');
    byte(c);
  }
}

// Where the bytes from `i` on stop being ones that change nothing: blanks
// between words, or the bytes of a word that is no field wanted. Most of
// a long keyword line is such bytes, and the loop over them is short.
std::size_t KeywordFields::skip_idle(std::string_view piece,
                                     std::size_t i) const {
  if (crs_ > 0 || in_name_ || open_ >= 0) return i;
  if (at_ == 0) {
    while (i < piece.size() && is_blank(piece[i])) ++i;
  } else if (matching_ == 0) {
    while (i < piece.size() && !is_blank(piece[i]) && piece[i] != '\r' &&
           piece[i] != '\n') {
      ++i;
    }
  }
  return i;
}

void KeywordFields::byte(char c) {
  if (in_name_) name_byte(c);
  if (is_blank(c)) {
    end_word();
    return;
  }
  if (open_ >= 0) {
    fields_[open_].take(c);
  } else if (matching_ != 0) {
    match(c);
  }
  ++at_;
}

// The word's byte `at_` against each name it can still be.
void KeywordFields::match(char c) {
  for (int i = 0; i < 3; ++i) {
    const int bit = i == 2 ? kNameBit : 1 << i;
    if ((matching_ & bit) == 0) continue;
    const std::string_view name = i == 2 ? kName : fields_[i].name();
    if (at_ < name.size() && fold(c) == name[at_]) continue;
    matching_ &= ~bit;
    if (at_ != name.size() || c != '=') continue;
    // The first word of a name is the field; later ones are not read.
    wanted_ &= ~bit;
    matching_ = 0;
    if (i == 2) {
      in_name_ = true;
      named_ = true;
    } else {
      fields_[i].open();
      open_ = i;
    }
    return;
  }
}

void KeywordFields::name_byte(char c) {
  if (name_seen_ < kNameSize) name_[name_seen_] = c;
  ++name_seen_;
  if (!is_blank(c)) name_end_ = name_seen_;
}

void KeywordFields::end_word() {
  at_ = 0;
  open_ = -1;
  matching_ = wanted_;
}

BlockLabel KeywordFields::label() const {
  BlockLabel label;
  label.multi_part = fields_[0].found();
  label.part = fields_[0].value();
  if (!named_) return label;
  label.named = true;
  // Blanks that end the line are no part of the name.
  const std::string_view name(
      name_,
      static_cast<std::size_t>(std::min<std::uint64_t>(name_end_, kNameSize)));
  label.name_size = whole_characters(name, BlockLabel::kMostName);
  for (std::size_t i = 0; i < label.name_size; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    label.name[i] = c < 0x20 ? '?' : name[i];
  }
  return label;
}

BlockClaim KeywordFields::claim() const {
  BlockClaim claim;
  claim.size = fields_[0].value();
  if (!claim.size) return claim;
  if (const auto crc = fields_[1].value()) {
    claim.crc = static_cast<std::uint32_t>(*crc);
  }
  return claim;
}

BlockLabel label_of(std::string_view ybegin) {
  KeywordFields fields = KeywordFields::of_ybegin();
  fields.add(ybegin);
  return fields.label();
}

BlockClaim claim_of(std::string_view yend, bool multi_part) {
  KeywordFields fields = KeywordFields::of_yend(multi_part);
  fields.add(yend);
  return fields.claim();
}

}  // namespace app
