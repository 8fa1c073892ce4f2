// One generated post for the runs of the binary that need a big one.
#pragma once

#include <string>

#include "repair_model.h"
#include "yenc_post.h"

namespace generated_post {

struct Post {
  std::string damaged;
  std::string repaired;  // what the model makes of it
};

// A damaged post of four parts of random data, of some 300 KB: far more
// than a pipe holds, so that a run that writes into a pipe that nobody
// reads must wait. About one encoded byte in 256 is 0x1A, the encoding of
// 0xF0.
inline const Post& big_post() {
  static const Post post = [] {
    yenc_post::Options options;
    options.seed = 7;
    options.size = 300000;
    options.parts = 4;
    const std::string damaged =
        yenc_post::damaged_text(yenc_post::make_post(options));
    return Post{damaged, repair_model::repaired_file(damaged)};
  }();
  return post;
}

}  // namespace generated_post
