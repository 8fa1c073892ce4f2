#include "repair_model.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "console_text.h"
#include "crc32.h"
#include "textio/text_output.h"
#include "yenc_reference.h"

namespace repair_model {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kMostPerPiece = app::kPieceLimit;
constexpr std::size_t kBuffer = textio::OutputStream::kBufferSize;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string number(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width,
                static_cast<long long>(value));
  return text;
}

}  // namespace

namespace {

// CR LF to LF; any other CR stays.
std::string fold_crlf(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// What the pass is handed of a file whose reads give `read` bytes and then
// fail: a last CR or disk Ctrl-Z waits for the next read and is lost, and
// so is a piece that is neither a whole line's end nor a full piece.
std::vector<std::vector<std::string>> pieces_before_failure(
    std::string_view file, std::size_t read) {
  std::string_view bytes = file.substr(0, read);
  if (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == kCtrlZ)) {
    bytes.remove_suffix(1);
  }
  auto lines = lines_and_pieces(fold_crlf(bytes), kMostPerPiece);
  if (!lines.empty()) {
    const std::string& last = lines.back().back();
    if (last.back() != '\n' && last.size() < kMostPerPiece) {
      lines.back().pop_back();
      if (lines.back().empty()) lines.pop_back();
    }
  }
  return lines;
}

// A device's input ends at its first Ctrl-Z, before any failed read.
bool read_fails(std::string_view file, Source source, std::size_t read) {
  return source == Source::disk ||
         file.substr(0, read).find(kCtrlZ) == std::string_view::npos;
}

}  // namespace

std::string input_text(std::string_view file, Source source) {
  std::string bytes(file);
  if (source == Source::device) {
    const std::size_t stop = bytes.find(kCtrlZ);
    if (stop != std::string::npos) bytes.erase(stop);
  } else if (!bytes.empty() && bytes.back() == kCtrlZ) {
    bytes.pop_back();
  }
  return fold_crlf(bytes);
}

std::vector<std::vector<std::string>> lines_and_pieces(std::string_view text,
                                                       std::size_t most) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    line += c;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);

  std::vector<std::vector<std::string>> result;
  for (const std::string& whole : lines) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += most) {
      pieces.push_back(whole.substr(at, most));
    }
    result.push_back(pieces);
  }
  return result;
}

std::string to_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool begins_with_any_case(std::string_view text, std::string_view marker) {
  if (text.size() < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (lower(text[i]) != marker[i]) return false;
  }
  return true;
}

namespace {

// What one pass makes of the pieces when the output takes no more than
// `taken` bytes of text, each LF as one.
struct Pass {
  std::string output;  // the text taken, in LF form
  std::string trace;
  std::int64_t parts_found = 0;
  std::int64_t lines_processed = 0;
  std::int64_t lines_fixed = 0;
  bool write_failed = false;  // a piece met the limit
};

Pass pass(const std::vector<std::vector<std::string>>& lines, bool debug,
          std::size_t taken) {
  Pass p;
  bool in_block = false;
  for (const auto& pieces : lines) {
    // Only the first piece of a line is a line to the rules; the rest of a
    // long line is copied as it is.
    const std::string& first = pieces.front();
    ++p.lines_processed;
    std::string written = first;
    bool opens = false;
    bool mends = false;
    if (!in_block) {
      opens = begins_with_any_case(first, "=ybegin");
      in_block = opens;
    } else if (begins_with_any_case(first, "=yend")) {
      in_block = false;
    } else if (first.size() >= 2 && first[0] == '.' && first[1] == '.') {
      written = first.substr(1);
      mends = true;
      // The trace comes before the write, which may fail.
      if (debug) {
        p.trace += "\r\n      Line " + number(p.lines_processed, 5) +
                   ":  Len: " + number(std::int64_t(first.size()), 0);
      }
    }
    // A line counts as mended, or as a block's start, once the output has
    // taken its first piece.
    if (p.output.size() + written.size() > taken) {
      p.write_failed = true;
      return p;
    }
    p.output += written;
    if (mends) ++p.lines_fixed;
    if (opens) {
      ++p.parts_found;
      if (debug) p.trace += "\r\n    Part " + number(p.parts_found, 0);
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (p.output.size() + pieces[i].size() > taken) {
        p.write_failed = true;
        return p;
      }
      p.output += pieces[i];
    }
  }
  return p;
}

// The text the output takes before its write-out that stores file byte
// `at` fails: every write-out is a full buffer of text.
std::size_t text_taken(const std::string& text, std::size_t at) {
  std::size_t stored = 0;
  for (std::size_t out = 0; out < text.size(); out += kBuffer) {
    const std::string_view one = std::string_view(text).substr(out, kBuffer);
    stored += one.size() + static_cast<std::size_t>(
                               std::count(one.begin(), one.end(), '\n'));
    if (stored > at) return out + kBuffer;
  }
  return text.size();
}

}  // namespace

Outcome repair(std::string_view file, Source source, bool debug, Fault fault,
               const std::string& input_name, const std::string& output_name) {
  const bool read_stops =
      fault.stop == Stop::read && read_fails(file, source, fault.at);
  const auto lines =
      read_stops ? pieces_before_failure(file, fault.at)
                 : lines_and_pieces(input_text(file, source), kMostPerPiece);
  Pass p = pass(lines, debug, std::string::npos);
  bool write_failed = false;
  if (fault.stop == Stop::write) {
    const std::string stored = to_crlf(p.output);
    // The close writes out the last buffer: that too can be the write.
    write_failed = stored.size() > fault.at;
    if (write_failed) p = pass(lines, debug, text_taken(p.output, fault.at));
    p.output = stored.substr(0, fault.at);
  } else {
    p.output = to_crlf(p.output);
  }

  Outcome result;
  result.parts_found = p.parts_found;
  result.lines_processed = p.lines_processed;
  result.lines_fixed = p.lines_fixed;
  result.output = p.output;
  if (read_stops) {
    result.status = 12;
    result.standard_error =
        console_text::report(console_text::Failure::read, "Input/output error");
  } else if (write_failed) {
    result.status = 13;
    result.standard_error = console_text::report(console_text::Failure::write,
                                                 "Input/output error");
  }
  result.standard_output =
      console_text::banner(
          input_name, output_name,
          debug ? console_text::Trace::on : console_text::Trace::off) +
      p.trace +
      console_text::summary(p.parts_found, p.lines_processed, p.lines_fixed);
  return result;
}

std::string repaired_file(std::string_view file) {
  return repair(file, Source::disk, false).output;
}

std::uint32_t crc32(std::string_view bytes) {
  return testing_crc::crc32(bytes);
}

namespace {

// The value of a name=value word of a keyword line, any case in the name.
std::optional<std::string> field(std::string line, const std::string& name) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  std::string word;
  line += ' ';
  for (const char c : line) {
    if (c != ' ' && c != '\t') {
      word += c;
      continue;
    }
    if (word.size() > name.size() && word[name.size()] == '=' &&
        begins_with_any_case(word, name)) {
      return word.substr(name.size() + 1);
    }
    word.clear();
  }
  return std::nullopt;
}

bool all_of_digits(const std::string& text, const std::string& digits,
                   std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::ranges::all_of(text, [&digits](char c) {
           return digits.find(lower(c)) != std::string::npos;
         });
}

// A data line, byte by byte: its line end (the LF, all that is left of
// CR LF) gives nothing and ends an escape unused.
std::string decoded(std::string line) {
  std::erase(line, '\n');
  bool escaped = false;
  return yenc_reference::decode(line, escaped);
}

struct Block {
  std::int64_t part = 0;            // its number in the post
  std::string begin;                // the =ybegin line, whole
  std::vector<std::string> lines;   // every line after it, whole
  std::vector<std::string> firsts;  // and its first piece
  bool closed = false;              // the last line is the =yend line
};

// A decimal size: digits whose value fits 64 bits.
bool decimal_size(const std::string& text) {
  if (!all_of_digits(text, "0123456789", text.size())) return false;
  const std::string digits =
      text.substr(std::min(text.find_first_not_of('0'), text.size()));
  return digits.size() < 20 ||
         (digits.size() == 20 && digits <= "18446744073709551615");
}

// What the verdict line tells of the block from its =ybegin line: two
// blanks, the name (the rest of the line) in quotes, and the part.
std::string label_of(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  std::string label;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if ((at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') &&
        begins_with_any_case(line.substr(at), "name=")) {
      std::string name = line.substr(at + 5);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
      }
      if (name.size() > 100) {
        name.resize(100);
        // Not inside a UTF-8 character.
        while (!name.empty() && name.size() < line.size() - at - 5 &&
               (static_cast<unsigned char>(line[at + 5 + name.size()]) &
                0xC0) == 0x80) {
          name.pop_back();
        }
      }
      for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      }
      label = " '" + name + "'";
      break;
    }
  }
  const auto part = field(line, "part");
  if (part && decimal_size(*part)) {
    label += " part " + std::to_string(std::stoull(*part));
  }
  return label.empty() ? "" : " " + label;
}

// What the check finds of a block: whether each form decodes to what its
// =yend line claims; unset where the block is not checked.
struct Check {
  bool checked = false;
  bool crc = false;
  bool repaired = false;
  bool as_read = false;
};

Check check_of(const Block& block) {
  Check check;
  if (!block.closed) return check;
  // The fields of a keyword line count wherever they lie in it.
  const std::string& end = block.lines.back();
  const auto size = field(end, "size");
  if (!size || !decimal_size(*size)) return check;
  const bool multi_part = field(block.begin, "part").has_value();
  auto crc = field(end, multi_part ? "pcrc32" : "crc32");
  if (crc && !all_of_digits(*crc, "0123456789abcdef", 8)) crc.reset();
  std::string as_read;
  std::string as_repaired;
  for (std::size_t i = 0; i + 1 < block.lines.size(); ++i) {
    const std::string& line = block.lines[i];
    if (begins_with_any_case(block.firsts[i], "=ypart")) continue;
    as_read += decoded(line);
    as_repaired += decoded(line.starts_with("..") ? line.substr(1) : line);
  }
  const auto passes = [&](const std::string& data) {
    return data.size() == std::stoull(*size) &&
           (!crc || crc32(data) == std::stoul(*crc, nullptr, 16));
  };
  check.checked = true;
  check.crc = crc.has_value();
  check.repaired = passes(as_repaired);
  check.as_read = passes(as_read);
  return check;
}

// The verdict, and in `repaired` whether the output holds the repair. A
// block that the run keeps is written in the form that passes, else the
// repair; one that it could not keep, in the form chosen.
const char* verdict_of(const Check& check, bool kept, bool chosen_repaired,
                       bool& repaired) {
  repaired = kept || chosen_repaired;
  if (!check.checked) return "not checked";
  if (check.repaired) {
    if (kept || chosen_repaired) {
      repaired = true;
      return check.crc ? "verified" : "verified by size";
    }
    return "could not be kept";
  }
  if (check.as_read) {
    if (kept || !chosen_repaired) {
      repaired = false;
      return "kept as read";
    }
    return "could not be kept";
  }
  return "check failed";
}

}  // namespace

Outcome verify(std::string_view file, Source source, GoingBack going_back,
               const std::string& input_name, const std::string& output_name,
               std::int64_t unkept_part) {
  const auto lines = lines_and_pieces(input_text(file, source), kMostPerPiece);
  Outcome result;
  std::string text;
  std::string verdicts;
  std::int64_t verified = 0;
  std::int64_t failed = 0;
  std::optional<Block> block;
  // What the post has shown of how it was saved, which the run's first
  // guess of a block's form follows: a data line that begins with exactly
  // one dot, or the last block with lines of two dots passing as read.
  bool single_dot_seen = false;
  bool last_kept = false;
  // Writes the block's lines in the form that its verdict gives.
  const auto end_block = [&] {
    bool chosen_repaired = true;
    bool doubled = false;
    const std::size_t data_lines =
        block->lines.size() - (block->closed ? 1 : 0);
    for (std::size_t i = 0; i < data_lines; ++i) {
      const std::string& first = block->firsts[i];
      if (begins_with_any_case(first, "=ypart")) continue;
      if (first.starts_with("..")) {
        if (!doubled) chosen_repaired = !(single_dot_seen || last_kept);
        doubled = true;
      } else if (first.starts_with(".")) {
        single_dot_seen = true;
      }
    }
    const Check check = check_of(*block);
    const bool kept =
        going_back == GoingBack::possible && block->part != unkept_part;
    bool repaired = true;
    const std::string verdict =
        verdict_of(check, kept, chosen_repaired, repaired);
    if (doubled) last_kept = check.checked && !check.repaired && check.as_read;
    for (std::size_t i = 0; i < block->lines.size(); ++i) {
      const std::string& line = block->lines[i];
      const bool data = !(block->closed && i + 1 == block->lines.size()) &&
                        !begins_with_any_case(block->firsts[i], "=ypart");
      const bool dropped = repaired && data && line.starts_with("..");
      text += dropped ? line.substr(1) : line;
      if (dropped) ++result.lines_fixed;
    }
    verdicts += "\r\n    Part " + std::to_string(block->part) + ": " + verdict +
                label_of(block->begin);
    const bool passed = verdict == "verified" ||
                        verdict == "verified by size" ||
                        verdict == "kept as read";
    ++(passed ? verified : failed);
    block.reset();
  };
  for (const auto& pieces : lines) {
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    ++result.lines_processed;
    const std::string& first = pieces.front();
    if (!block) {
      text += whole;
      if (begins_with_any_case(first, "=ybegin")) {
        ++result.parts_found;
        block = Block{result.parts_found, whole, {}, {}, false};
      }
      continue;
    }
    // An =ybegin line ends an open block, unchecked, and opens its own.
    if (begins_with_any_case(first, "=ybegin")) {
      end_block();
      text += whole;
      ++result.parts_found;
      block = Block{result.parts_found, whole, {}, {}, false};
      continue;
    }
    block->lines.push_back(whole);
    block->firsts.push_back(first);
    if (begins_with_any_case(first, "=yend")) {
      block->closed = true;
      end_block();
    }
  }
  if (block) end_block();
  result.output = to_crlf(text);
  result.standard_output =
      console_text::checked_banner(input_name, output_name) + verdicts +
      console_text::checked_summary(static_cast<int>(result.parts_found),
                                    static_cast<int>(result.lines_processed),
                                    static_cast<int>(result.lines_fixed),
                                    static_cast<int>(verified),
                                    static_cast<int>(failed));
  if (failed > 0) {
    result.status = 14;
    result.standard_error =
        "Dot_Mend - Part check fail: " + std::to_string(failed) + " of " +
        std::to_string(result.parts_found) + " parts\r\n";
  }
  return result;
}

}  // namespace repair_model
