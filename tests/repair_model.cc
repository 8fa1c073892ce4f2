/*
 * Works out, with plain strings and no input or output of its own, what a repair must write to the
 * output file and to the console. The file's bytes are first turned into text with LF line ends,
 * then cut into lines and pieces, then passed through a two-state machine that is either inside or
 * outside a block. Results are built with LF and turned to CR LF at the very end, so lengths and
 * rules see one byte per line end.
 */
#include "repair_model.h"

#include <cstdio>

namespace repair_model {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kMostPerPiece = 2047;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The width is a minimum, padded with blanks on the left: 3 at width 5 gives four blanks and the
// 3, while width 0 adds nothing and a longer number is not cut.
std::string number(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width,
                static_cast<long long>(value));
  return text;
}

}  // namespace

// The Ctrl-Z is dealt with before the line ends. A device's text stops at the first one, while
// from any other source a single one is dropped, and only as the last byte.
std::string input_text(std::string_view file, Source source) {
  std::string bytes(file);
  // 1: the end of the text.
  if (source == Source::device) {
    const std::size_t stop = bytes.find(kCtrlZ);
    if (stop != std::string::npos) bytes.erase(stop);
  } else if (!bytes.empty() && bytes.back() == kCtrlZ) {
    bytes.pop_back();
  }
  // 2: CR LF to LF; any other CR stays.
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only the CR directly before an LF goes: x CR CR LF becomes x CR LF.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// The LF stays with its line and counts towards the length of a piece. No line is empty, so each
// has at least one piece, which repair() relies on. The limit must be above 0, or the inner loop
// would not advance.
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

// Only the text is folded to lower case, so the marker must be given in lower case. What follows
// the marker is not looked at: =yendless matches =yend.
bool begins_with_any_case(std::string_view text, std::string_view marker) {
  if (text.size() < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (lower(text[i]) != marker[i]) return false;
  }
  return true;
}

Outcome repair(std::string_view file, Source source, bool debug,
               const std::string& input_name, const std::string& output_name) {
  Outcome result;
  std::string console = "\nDot_Mend Version V0.12 10-05-2002";
  if (debug) console += "\n  Debug Enabled";
  console += "\n  Input file:  '" + input_name + "'";
  console += "\n  Output file: '" + output_name + "'";

  bool in_block = false;
  std::string output;
  for (const auto& pieces :
       lines_and_pieces(input_text(file, source), kMostPerPiece)) {
    // Only the first piece of a line is a line to the rules; the rest of a
    // long line is copied as it is.
    const std::string& first = pieces.front();
    ++result.lines_processed;
    std::string written = first;
    // A begin marker inside an open block falls through to the copy and counts no new part. A line
    // that closes or opens a block is never shortened.
    if (!in_block) {
      if (begins_with_any_case(first, "=ybegin")) {
        in_block = true;
        ++result.parts_found;
        if (debug) console += "\n    Part " + number(result.parts_found, 0);
      }
    } else if (begins_with_any_case(first, "=yend")) {
      in_block = false;
    } else if (first.size() >= 2 && first[0] == '.' && first[1] == '.') {
      written = first.substr(1);
      ++result.lines_fixed;
      if (debug) {
        // The length is taken before the dot is removed and includes the single LF: ..abc with its
        // line end counts 6.
        console += "\n      Line " + number(result.lines_processed, 5) +
                   ":  Len: " + number(std::int64_t(first.size()), 0);
      }
    }
    output += written;
    for (std::size_t i = 1; i < pieces.size(); ++i) output += pieces[i];
  }

  console += "\n  Parts Found:     " + number(result.parts_found, 0);
  console += "\n  Lines Processed: " + number(result.lines_processed, 0);
  console += "\n  Lines Fixed:     " + number(result.lines_fixed, 0);
  console += "\n";
  result.output = to_crlf(output);
  result.standard_output = to_crlf(console);
  result.status = 0;
  return result;
}

std::string repaired_file(std::string_view file) {
  return repair(file, Source::disk, false).output;
}

}  // namespace repair_model
