// One command line of the tool, for every test that runs it: over the fake
// host, as a real process, in the fault campaign and in the fuzz targets. A
// new switch is a new value of app::Switch and its word here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/options.h"

namespace invocation {

// The word that a user types for the switch; empty for none.
inline std::string word_of(app::Switch option) {
  switch (option) {
    case app::Switch::none:
      return "";
    case app::Switch::debug:
      return "-debug";
    case app::Switch::verify:
      return "-verify";
  }
  return "";
}

struct Invocation {
  std::string input = "in.txt";
  std::string output = "out.txt";
  app::Switch option = app::Switch::none;
  std::vector<std::string> extra = {};  // arguments after the switch
};

// "Dot_Mend in.txt out.txt" with this switch.
inline Invocation with_switch(app::Switch option) {
  Invocation call;
  call.option = option;
  return call;
}

// argv[1] on, as a run of the binary takes them.
inline std::vector<std::string> arguments(const Invocation& call) {
  std::vector<std::string> args = {call.input, call.output};
  if (call.option != app::Switch::none) args.push_back(word_of(call.option));
  args.insert(args.end(), call.extra.begin(), call.extra.end());
  return args;
}

// "in.txt out.txt" and the word of this switch, if any.
inline std::vector<std::string> arguments(app::Switch option) {
  return arguments(with_switch(option));
}

// The whole argv, the program's name first and a null pointer last, for
// run_repair(); it keeps the strings its pointers point into.
class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : words_(std::move(args)) {
    words_.insert(words_.begin(), "Dot_Mend");
    for (const std::string& word : words_) pointers_.push_back(word.c_str());
    pointers_.push_back(nullptr);
  }
  explicit Argv(const Invocation& call) : Argv(arguments(call)) {}
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> pointers_;
};

}  // namespace invocation
