// Comparisons that fold only the ASCII letters A to Z onto a to z; every
// other byte value compares as itself.
#pragma once

#include <string_view>

namespace app {

constexpr char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lower` is given in lower case.
constexpr bool starts_with_folded(std::string_view text,
                                  std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (fold(text[i]) != lower[i]) return false;
  }
  return true;
}

constexpr bool equals_folded(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && starts_with_folded(text, lower);
}

}  // namespace app
