// Makes deterministic multi-part yEnc posts, in the form they were posted
// and in the form a transport leaves them when its doubled leading dots are
// not taken off again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yenc_post {

struct Options {
  std::uint32_t seed = 1;
  std::size_t size = 1000;  // bytes of data, at least `parts`
  std::size_t parts = 1;    // yEnc blocks, one after another in one post
  std::size_t line_length = 128;
  // One block in the keywords of a single file (no part=, =ypart or
  // pcrc32=), in place of a part of a multi-part post.
  bool single = false;
};

struct Line {
  std::string text;       // without its line end
  bool in_block = false;  // from a "=ybegin" line to its "=yend" line
};

struct Post {
  std::string name;         // the file name given in the "=ybegin" lines
  std::string data;         // the bytes the post carries
  std::vector<Line> lines;  // the post as posted
};

// Random data of `options.size` bytes, encoded in `options.parts` blocks,
// with ordinary text before, between and after them. About one encoded line
// in four begins with '.', and now and then one begins with "..".
Post make_post(const Options& options);

// The post as posted, each line ended by LF.
std::string clean_text(const Post& post);

// The post as the transport leaves it: every line that begins with a dot
// has a second dot in front, and each line is ended by CR LF.
std::string damaged_text(const Post& post);

// The number of lines inside blocks that begin with a dot.
std::size_t dotted_block_lines(const Post& post);

// The CRC-32 that yEnc uses (the one of zlib and PNG).
std::uint32_t crc32(const std::string& bytes);

// A single-file block whose `lines` lines of 102 bytes all begin with two
// dots when saved clean, with CR LF line ends, and its stuffed form, in
// which they begin with three.
struct DottedBlock {
  std::string clean;
  std::string stuffed;
};
DottedBlock dotted_block(int lines);

// A single-file block of `lines` lines of `length` dots, whose size= fits
// its form as read and whose CRC fits neither form: a run that wrote the
// repair must read it again to tell.
std::string dots_with_wrong_crc(int lines, int length);

}  // namespace yenc_post
