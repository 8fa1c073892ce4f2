/*
 * Builds yEnc test posts from a seed and gives them in two forms. make_post draws and encodes all
 * blocks first, since the last trailer needs the CRC of the whole data, and then stores text and
 * block lines without line ends. clean_text and damaged_text join those same lines through one
 * helper, so the forms differ just in line ends and doubled leading dots. The two builders at the
 * end use no random numbers and put CR LF in themselves.
 */
#include "yenc_post.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "crc32.h"

namespace yenc_post {
namespace {

// The data byte that encodes to '.'.
constexpr unsigned char kDotByte = '.' - 42;

// The buffer holds eight digits and the terminating NUL; leading zeros stay, so 0x1a gives
// "0000001a".
std::string hex8(std::uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(value));
  return buffer;
}

// These are escaped wherever they fall, unlike the blanks below, which encode_block escapes only
// at the edges of a line.
bool is_critical(unsigned char encoded) {
  return encoded == '\0' || encoded == '\n' || encoded == '\r' ||
         encoded == '=';
}

bool is_blank(unsigned char encoded) {
  return encoded == '\t' || encoded == ' ';
}

// Draws the data of one block and encodes it into lines. Only the bits of
// std::mt19937 are used, never a standard distribution, so that the data is
// the same with every standard library.
std::vector<std::string> encode_block(std::size_t count,
                                      std::size_t line_length,
                                      std::mt19937& random, std::string& data) {
  std::vector<std::string> lines;
  std::string line;
  bool dot_next = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Each byte takes one draw, and the first of a line a second one for the roll, even when a dot
    // then replaces the byte. Adding, dropping or moving a draw changes the later data for the
    // same seed.
    auto byte = static_cast<unsigned char>(random() & 0xff);
    if (line.empty()) {
      const unsigned roll = random() % 16;
      if (roll < 4) byte = kDotByte;  // one line in four begins with '.'
      dot_next = roll == 0;           // and one in sixteen with ".."
    } else if (dot_next) {
      byte = kDotByte;
      dot_next = false;
    }
    data.push_back(static_cast<char>(byte));

    const auto encoded = static_cast<unsigned char>(byte + 42);
    const bool last = i + 1 == count;
    bool escape = is_critical(encoded);
    if (!escape && is_blank(encoded)) {
      // A blank is also at the edge when it would fill the last column: with line_length 128 and
      // 127 characters present, a tab becomes "=I" and the line ends at 129.
      escape = line.empty() || last || line.size() + 1 >= line_length;
    }
    if (escape) {
      line.push_back('=');
      line.push_back(static_cast<char>(encoded + 64));
    } else {
      line.push_back(static_cast<char>(encoded));
    }
    // The length is tested after a whole escape pair, so no pair is split between lines and a line
    // may run one character over line_length.
    if (line.size() >= line_length || last) {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

std::string joined(const Post& post, bool damaged) {
  std::string text;
  for (const Line& line : post.lines) {
    // Text lines are doubled as well as block lines, so "." becomes ".."; the test for empty comes
    // first because front() needs a character.
    const bool doubled =
        damaged && !line.text.empty() && line.text.front() == '.';
    if (doubled) text.push_back('.');
    text += line.text;
    text += damaged ? "\r\n" : "\n";
  }
  return text;
}

}  // namespace

Post make_post(const Options& options) {
  if (options.parts < 1 || options.size < options.parts) {
    throw std::invalid_argument("a post needs at least one byte per block");
  }
  std::mt19937 random(options.seed);
  Post post;
  post.name = "mend_" + std::to_string(options.seed) + ".bin";
  const std::string total = std::to_string(options.parts);
  const std::string size = std::to_string(options.size);

  auto text = [&post](std::string line) {
    post.lines.push_back({std::move(line), false});
  };
  auto block = [&post](std::string line) {
    post.lines.push_back({std::move(line), true});
  };

  text("From: poster@example.invalid");
  text("Newsgroups: alt.binaries.test");
  text("Subject: " + post.name + " yEnc");
  text("");
  text("Here is the file, in " + total + " blocks.");
  text("..this line begins with two dots and is not inside a block");
  text(".");

  const std::size_t per_part =
      (options.size + options.parts - 1) / options.parts;
  std::vector<std::size_t> part_sizes;
  std::string all_data;
  std::vector<std::vector<std::string>> part_lines;
  for (std::size_t part = 0; part < options.parts; ++part) {
    const std::size_t begin = part * per_part;
    const std::size_t end = std::min(options.size, begin + per_part);
    const std::size_t before = all_data.size();
    part_lines.push_back(
        encode_block(end - begin, options.line_length, random, all_data));
    part_sizes.push_back(all_data.size() - before);
  }
  post.data = all_data;
  const std::string file_crc = hex8(crc32(all_data));

  std::size_t offset = 0;
  // With more than one part the single option has no effect, and the loop below writes the
  // multi-part keywords.
  const bool single = options.single && options.parts == 1;
  if (single) {
    block("=ybegin line=" + std::to_string(options.line_length) +
          " size=" + size + " name=" + post.name);
    for (std::string& line : part_lines[0]) block(std::move(line));
    block("=yend size=" + size + " crc32=" + file_crc);
  }
  for (std::size_t part = 0; !single && part < options.parts; ++part) {
    const std::string number = std::to_string(part + 1);
    const std::size_t count = part_sizes[part];
    std::string begin_line = "=ybegin part=" + number;
    begin_line += " total=" + total;
    begin_line += " line=" + std::to_string(options.line_length);
    begin_line += " size=" + size;
    begin_line += " name=" + post.name;
    block(std::move(begin_line));
    // Offsets count from 1 and include the end: two blocks of 500 bytes give begin=1 end=500, then
    // begin=501 end=1000.
    block("=ypart begin=" + std::to_string(offset + 1) +
          " end=" + std::to_string(offset + count));
    for (std::string& line : part_lines[part]) block(std::move(line));
    // The CRC of the whole file goes on the last "=yend" line only: uudeview
    // compares it with the CRC of the data decoded so far at every "=yend"
    // line that has one, and would warn at every earlier block.
    std::string end_line =
        "=yend size=" + std::to_string(count) + " part=" + number +
        " pcrc32=" + hex8(crc32(all_data.substr(offset, count)));
    if (part + 1 == options.parts) end_line += " crc32=" + file_crc;
    block(end_line);
    offset += count;
    if (part + 1 < options.parts) {
      text("");
      text(".. between blocks " + number + " and " + std::to_string(part + 2));
      text("");
    }
  }

  text("");
  text("-- ");
  text(".signature of the poster");
  return post;
}

std::string clean_text(const Post& post) { return joined(post, false); }

std::string damaged_text(const Post& post) { return joined(post, true); }

std::size_t dotted_block_lines(const Post& post) {
  std::size_t count = 0;
  for (const Line& line : post.lines) {
    // The in_block test leaves out dotted text lines such as the signature, which damaged_text
    // doubles all the same.
    if (line.in_block && !line.text.empty() && line.text.front() == '.') {
      ++count;
    }
  }
  return count;
}

std::uint32_t crc32(const std::string& bytes) {
  return testing_crc::crc32(bytes);
}

DottedBlock dotted_block(int lines) {
  std::string data;
  DottedBlock block;
  for (int i = 0; i < lines; ++i) {
    std::string line = "..";
    // Byte 4 encodes to '.', as 4 + 42 is 46, so this pair is the line's two dots; the letters
    // decode to 55 through 80 and need no escape.
    data += "\x04\x04";
    for (int j = 0; j < 100; ++j) {
      const char c = static_cast<char>('a' + (i + j) % 26);
      line += c;
      data += static_cast<char>(c - 42);
    }
    block.clean += line + "\r\n";
    block.stuffed += "." + line + "\r\n";
  }
  // Both forms share this header and the trailer, whose size and CRC describe the data with two
  // dots per line: one line gives size=102, although its stuffed form holds 103 characters.
  const std::string ybegin =
      "=ybegin line=128 size=" + std::to_string(data.size()) +
      " name=clean.bin\r\n";
  const std::string yend = "=yend size=" + std::to_string(data.size()) +
                           " crc32=" + hex8(crc32(data)) + "\r\n";
  block.clean = ybegin + block.clean + yend;
  block.stuffed = ybegin + block.stuffed + yend;
  return block;
}

std::string dots_with_wrong_crc(int lines, int length) {
  const std::string line(static_cast<std::size_t>(length), '.');
  // The size counts every dot as a data byte: 3 lines of 128 give 384, while taking one dot off
  // each line would leave 381.
  const std::string size = std::to_string(lines * length);
  std::string block = "=ybegin line=" + std::to_string(length) +
                      " size=" + size + " name=dots.bin\r\n";
  for (int i = 0; i < lines; ++i) block += line + "\r\n";
  return block + "=yend size=" + size + " crc32=00000000\r\n";
}

}  // namespace yenc_post
