// How often a text holds a word: verdicts in what a run prints, lines in
// what it writes.
#pragma once

#include <cstddef>
#include <string>

namespace testing_text {

inline std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace testing_text
