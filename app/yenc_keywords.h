// What a block's keyword lines say of it: the =ybegin line its name and
// part, the =yend line the size and CRC-32 that its data must decode to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// The =ybegin line's part of a block's verdict line.
struct BlockLabel {
  static constexpr std::size_t kMostName = 100;
  bool multi_part = false;  // part= is there: the block's CRC is pcrc32=
  std::optional<std::uint64_t> part;
  bool named = false;
  std::size_t name_size = 0;
  char name[kMostName] = {};  // control bytes shown as '?'

  std::string_view name_text() const { return {name, name_size}; }
};

// What the =yend line claims; without a size the block cannot be checked.
struct BlockClaim {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> crc;

  bool operator==(const BlockClaim&) const = default;
};

// One number field of a keyword line, its value taken a byte at a time: a
// decimal number whose value fits 64 bits (leading zeros too), or 1 to 8
// hexadecimal digits in any case. No value is stored, so none is too long
// to read.
class NumberField {
 public:
  enum class Base { decimal, hexadecimal };

  constexpr NumberField(std::string_view name, Base base)
      : name_(name), base_(base) {}

  std::string_view name() const { return name_; }
  bool found() const { return found_; }
  // Its name and '=' have come: the bytes up to the next blank are its
  // value.
  void open() { found_ = true; }
  void take(char c);
  std::optional<std::uint64_t> value() const;

 private:
  std::string_view name_;  // in lower case
  Base base_;
  bool found_ = false;
  bool valid_ = true;
  std::uint64_t digits_ = 0;
  std::uint64_t value_ = 0;
};

// The fields of one keyword line, read from its pieces as they come, in a
// space that does not grow with the line: a field counts wherever it lies
// in a line of any length. Fields are name=value words parted by blanks
// and tabs; CRs just before the line's end count as blanks; names count in
// any letter case; of two fields of one name the first counts.
class KeywordFields {
 public:
  // An =ybegin line's: part= and name=, the name being the rest of the
  // line, blanks and all, as yEnc puts it last.
  static KeywordFields of_ybegin();
  // An =yend line's: size=, and pcrc32= where the =ybegin line has part=
  // (`multi_part`), else crc32=.
  static KeywordFields of_yend(bool multi_part);

  // The line's next piece, in order; the LF ends the line.
  void add(std::string_view piece);

  BlockLabel label() const;  // what an =ybegin line gives
  BlockClaim claim() const;  // what an =yend line gives

 private:
  // As much of the name as a label shows, and the byte after it, which
  // tells whether the cut falls inside a character.
  static constexpr std::size_t kNameSize = BlockLabel::kMostName + 1;
  static constexpr int kNameBit = 4;

  // A second field without a name is none: an =ybegin line has one field.
  KeywordFields(NumberField first, NumberField second, bool named)
      : fields_{first, second},
        wanted_(1 | (second.name().empty() ? 0 : 2) | (named ? kNameBit : 0)),
        matching_(wanted_) {}

  std::size_t skip_idle(std::string_view piece, std::size_t i) const;
  void byte(char c);
  void match(char c);
  void name_byte(char c);
  void end_word();

  NumberField fields_[2];
  int wanted_;             // bits: the fields still to be found, the name's too
  int matching_;           // bits: the fields whose name the word can still be
  int open_ = -1;          // the field whose value the word holds, if any
  std::uint64_t at_ = 0;   // bytes of the word so far
  std::uint64_t crs_ = 0;  // CRs not yet known to be inside the line
  bool in_name_ = false;
  bool named_ = false;
  std::uint64_t name_seen_ = 0;  // bytes of the name so far
  std::uint64_t name_end_ = 0;   // of them, up to its last non-blank byte
  char name_[kNameSize] = {};
};

// The same of a whole line, given in one piece.
BlockLabel label_of(std::string_view ybegin);
BlockClaim claim_of(std::string_view yend, bool multi_part);

}  // namespace app
