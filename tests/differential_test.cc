// The real run over the fake host against the model, on seeded random inputs
// with reads split at random. DOT_MEND_SEED=n runs only input n;
// DOT_MEND_INPUTS=n changes how many inputs are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"
#include "invocation.h"
#include "kernel_sets.h"
#include "kernels/forced_choice.h"
#include "repair_check.h"
#include "repair_model.h"
#include "textio/text_input.h"

namespace {

using repair_check::RunSetup;
using testing_host::Call;
using textio::HandleKind;

constexpr std::uint64_t kInputs = 4000;

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return otherwise;
  return std::strtoull(value, nullptr, 10);
}

// The seeds to run: every one below the count, or the one asked for.
std::vector<std::uint64_t> seeds(std::uint64_t count) {
  if (std::getenv("DOT_MEND_SEED") != nullptr) {
    return {env_number("DOT_MEND_SEED", 0)};
  }
  std::vector<std::uint64_t> all;
  for (std::uint64_t seed = 0; seed < count; ++seed) all.push_back(seed);
  return all;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed * 0x9E3779B97F4A7C15ULL) {}

  // Plain modulo: the slight bias does not matter here, the speed does.
  std::size_t below(std::size_t n) { return std::size_t(rng_() % n); }
  bool chance(int percent) { return below(100) < std::size_t(percent); }

  // A word in a random mix of letter cases.
  std::string any_case(const std::string& word) {
    std::string out;
    for (const char c : word) {
      out += c >= 'a' && c <= 'z' && chance(40) ? char(c - 'a' + 'A') : c;
    }
    return out;
  }

  // A byte that is text to the tool, or one of those it treats specially.
  char filler() {
    static const std::string kBytes = "abcxyzABC0129 .=-_\t\x80\xff\x7f@..";
    const std::size_t pick = below(3000);
    if (pick < 90) return '\r';
    if (pick < 93) return '\x1a';
    if (pick < 108) return '\0';
    return kBytes[pick % kBytes.size()];
  }

  std::string filler(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += filler();
    return out;
  }

  std::string line_end() {
    switch (below(10)) {
      case 0:
        return "\n";
      case 1:
        return "\r";
      case 2:
        return "\r\r\n";
      case 3:
        return "";
      default:
        return "\r\n";
    }
  }

  std::string start_of_line() {
    switch (below(12)) {
      case 0:
      case 1:
        return any_case("=ybegin") + (chance(50) ? " part=1 line=128" : "");
      case 2:
      case 3:
        return any_case("=yend") + (chance(50) ? " size=848" : "");
      case 4:
        return any_case(chance(50) ? "=ybegi" : "=yen");
      case 5:
        return ".";
      case 6:
      case 7:
      case 8:
        return "..";
      case 9:
        return "...";
      case 10:
        return chance(50) ? " =ybegin" : "x..";
      default:
        return "";
    }
  }

  // A line whose length lies near one of the sizes the streams cut at.
  std::string long_line() {
    static const std::size_t kNear[] = {2047, std::size_t{2047} * 2, 4096,
                                        3000};
    const std::size_t near = kNear[below(4)];
    const std::size_t size = near - 4 + below(9);
    std::string head = start_of_line();
    std::string line =
        head + filler(size > head.size() ? size - head.size() : 0);
    if (chance(30)) line.replace(line.size() / 2, 0, "\r\n");
    if (line.size() >= 2047 && chance(40))
      line.insert(2047, chance(50) ? ".." : "=yend");
    return line;
  }

  // Filler up to a few bytes before the next 4096-byte boundary of `file`,
  // so that what follows falls across it.
  std::string up_to_boundary(const std::string& file) {
    const std::size_t before = 1 + below(3);
    const std::size_t to = (file.size() / 4096 + 1) * 4096;
    if (to - file.size() < before) return "";
    return std::string(to - file.size() - before, 'q');
  }

  // Mostly none, now and then blanks and tabs that put the fields after
  // them across or past the end of a keyword line's first piece, or its
  // second.
  std::string blanks() {
    if (!chance(6)) return "";
    const std::size_t size =
        chance(50) ? 1990 + below(80) : 2040 + below(chance(50) ? 20 : 2200);
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += chance(80) ? ' ' : '\t';
    return out;
  }

  // A yEnc block whose =yend line fits its data, in the forms and quirks
  // of real posts: a part or a single file, CRCs short or in capitals or
  // none, fields in any order, lines that begin with dots, saved clean or
  // stuffed, now and then with a line lost.
  std::string encoded_block() {
    std::string data;
    std::vector<std::string> lines;
    const std::size_t count = 1 + below(12);
    for (std::size_t i = 0; i < count; ++i) {
      std::string line;
      std::string bytes;
      const std::size_t size = 1 + below(chance(5) ? 3000 : 60);
      for (std::size_t j = 0; j < size; ++j) {
        auto byte = static_cast<char>(rng_() & 0xff);
        // '.' - 42: the line begins with a dot, or with two.
        if (j == 0 && chance(40)) byte = '\x04';
        if (j == 1 && bytes[0] == '\x04' && chance(50)) byte = '\x04';
        bytes += byte;
        const auto encoded = static_cast<char>(byte + 42);
        if (encoded == '\0' || encoded == '\n' || encoded == '\r' ||
            encoded == '=') {
          line += '=';
          line += static_cast<char>(encoded + 64);
        } else {
          line += encoded;
        }
      }
      if (chance(3)) line += '=';  // a '=' that ends its line gives nothing
      data += bytes;
      lines.push_back(line);
    }
    const bool part = chance(50);
    char crc[16];
    std::snprintf(crc, sizeof crc, chance(20) ? "%X" : "%08x",
                  static_cast<unsigned>(repair_model::crc32(data)));
    std::string crc_field = (part ? "pcrc32=" : "crc32=") + std::string(crc);
    if (chance(10)) crc_field = "crc32=ffffffff79b5066a";
    if (chance(10)) crc_field.clear();
    // A CRC that neither form meets: a run that can go back reads such a
    // block again when the size fits the form it did not write.
    if (chance(8)) crc_field = part ? "pcrc32=00000000" : "crc32=0";
    std::string size = "size=" + std::to_string(data.size());
    if (chance(3)) size = "size=" + std::string(19, '0') + size.substr(5);
    std::string end = any_case("=yend") + " " + blanks() +
                      (chance(50) ? size + " " + blanks() + crc_field
                                  : crc_field + "  " + blanks() + size + " ");
    // Of two fields of one name the first counts.
    if (chance(5)) end += blanks() + (chance(50) ? "size=1" : "crc32=1");
    if (chance(5)) end += '\r';
    if (chance(5)) lines.erase(lines.begin());
    const bool stuffed = chance(50);
    const std::string eol = chance(80) ? "\r\n" : "\n";
    std::string out = any_case("=ybegin") + blanks() + (part ? " part=1" : "") +
                      " line=128 size=" + std::to_string(data.size()) + " " +
                      blanks() + "name=x.bin" + (chance(5) ? " \r" : "") + eol;
    if (part) out += "=ypart begin=1 end=" + std::to_string(data.size()) + eol;
    for (const std::string& line : lines) {
      if (stuffed && line.starts_with('.')) out += '.';
      out += line;
      out += eol;
    }
    if (!chance(5)) out += end + eol;
    return out;
  }

  std::string file() {
    std::string out;
    if (chance(30)) {
      for (std::size_t i = below(4); i < 4; ++i) {
        out += chance(50) ? "text\r\n..between\r\n" : "";
        out += encoded_block();
      }
    }
    const std::size_t lines = chance(10) ? 0 : 1 + below(chance(20) ? 60 : 25);
    for (std::size_t i = 0; i < lines; ++i) {
      if (chance(3)) {
        out += long_line();
      } else {
        if (chance(1)) out += up_to_boundary(out);
        out += start_of_line();
        out += filler(below(chance(10) ? 300 : 20));
      }
      if (chance(1)) out += up_to_boundary(out);
      out += line_end();
      if (chance(2)) out += '\x1a';
    }
    if (chance(15)) out += chance(50) ? "\x1a" : "\x1a\x1a";
    if (chance(5)) out += "\r";
    return out;
  }

  // How much each system read gives: all that is asked, or random sizes.
  std::vector<std::size_t> reads() {
    std::vector<std::size_t> sizes;
    if (chance(25)) return sizes;
    const std::size_t count = 1 + below(40);
    for (std::size_t i = 0; i < count; ++i) {
      sizes.push_back(chance(50) ? 1 + below(16) : 1 + below(4096));
    }
    return sizes;
  }

  RunSetup setup() {
    RunSetup s;
    static const HandleKind kKinds[] = {
        HandleKind::regular, HandleKind::regular, HandleKind::char_device,
        HandleKind::pipe};
    s.input_kind = kKinds[below(4)];
    s.stdout_kind = chance(30) ? HandleKind::char_device : HandleKind::pipe;
    const std::size_t option = below(10);
    s.option = option < 5   ? app::Switch::debug
               : option < 8 ? app::Switch::verify
                            : app::Switch::none;
    s.input = file();
    s.reads = reads();
    // A system that takes less than it is given: the rest is written after.
    if (chance(20)) {
      for (std::size_t i = below(4); i < 4; ++i) {
        s.short_writes.emplace_back(1 + int(below(12)), 1 + below(3000));
      }
    }
    // An output through a pipe, and a system without temporary files.
    if (chance(25)) s.output_kind = HandleKind::pipe;
    s.no_temporary = chance(30);
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

std::string describe(std::uint64_t seed, const RunSetup& s) {
  return "seed " + std::to_string(seed) +
         " (rerun: DOT_MEND_SEED=" + std::to_string(seed) + "), input " +
         std::to_string(s.input.size()) + " bytes, " +
         (s.input_kind == HandleKind::char_device ? "from a terminal"
          : s.input_kind == HandleKind::pipe      ? "from a pipe"
                                                  : "from disk") +
         (s.output_kind == HandleKind::pipe ? " into a pipe" : "") +
         (s.no_temporary ? ", no temporary file" : "") +
         (s.option != app::Switch::none ? ", " + invocation::word_of(s.option)
                                        : "") +
         ", " + std::to_string(s.reads.size()) + " read sizes, " +
         std::to_string(s.short_writes.size()) +
         " short writes\n  input: " + repair_check::show(s.input) + "\n";
}

// Whether the last block that the model saw opened is never closed.
bool ends_in_a_block(const repair_model::Outcome& model) {
  const std::string& out = model.output;
  std::size_t at = out.size();
  while (at > 0) {
    const std::size_t start = out.rfind('\n', at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string_view line = std::string_view(out).substr(from);
    if (repair_model::begins_with_any_case(line, "=yend")) return false;
    if (repair_model::begins_with_any_case(line, "=ybegin")) return true;
    if (from == 0) break;
    at = from - 1;
  }
  return false;
}

// Once for each kernel that the CPU runs, forced on the whole run: the
// output and the verdicts of -verify are the same on every one.
class EveryKernel : public testing::TestWithParam<kernel_sets::KernelSet> {};

TEST_P(EveryKernel, ToolMatchesTheModel) {
  const kernels::ForcedChoice forced(*GetParam().decode, *GetParam().crc);
  ASSERT_EQ(&kernels::chosen_decode_kernel(), GetParam().decode);
  std::uint64_t compared = 0;
  std::uint64_t failures = 0;
  std::uint64_t bytes = 0;
  std::uint64_t mended = 0;
  std::uint64_t open_at_end = 0;
  std::uint64_t devices = 0;
  std::uint64_t checked = 0;
  std::uint64_t kept = 0;
  std::uint64_t verified = 0;
  std::uint64_t failed = 0;
  std::uint64_t unkept = 0;
  for (const std::uint64_t seed :
       seeds(env_number("DOT_MEND_INPUTS", kInputs))) {
    Generator generator(seed);
    const RunSetup setup = generator.setup();
    const repair_model::Outcome tool = repair_check::run_tool(setup);
    const repair_model::Outcome model = repair_check::run_model(setup);
    std::string report = repair_check::difference(tool, model);
    // An interrupt anywhere leaves an exact beginning of the output.
    if (report.empty() && setup.short_writes.empty()) {
      report = repair_check::interrupt_difference(setup, model.output);
    }
    ++compared;
    bytes += setup.input.size();
    mended += model.lines_fixed > 0 ? 1 : 0;
    devices += setup.input_kind == HandleKind::char_device ? 1 : 0;
    open_at_end += ends_in_a_block(model) ? 1 : 0;
    if (setup.option == app::Switch::verify) {
      ++checked;
      const std::string& out = model.standard_output;
      kept += out.find(": kept as read") != std::string::npos ? 1 : 0;
      verified += out.find(": verified") != std::string::npos ? 1 : 0;
      failed += out.find(": check failed") != std::string::npos ? 1 : 0;
      unkept += out.find(": could not be kept") != std::string::npos ? 1 : 0;
    }
    if (!report.empty()) {
      ADD_FAILURE() << describe(seed, setup) << report;
      if (++failures == 10) break;
    }
  }
  std::cout << "compared " << compared << " random inputs (" << bytes
            << " bytes) with the model: " << mended << " with mended lines, "
            << open_at_end << " ending inside a block, " << devices
            << " from a terminal; " << checked << " with -verify, " << kept
            << " of them with a block kept as read, " << verified
            << " with a block verified, " << failed
            << " with a block that failed its check, " << unkept
            << " with a block that could not be kept\n";
  RecordProperty("inputs_compared", static_cast<int>(compared));
  EXPECT_GT(compared, 0u);
  EXPECT_GT(kept, 0u);
  EXPECT_GT(verified, 0u);
  EXPECT_GT(failed, 0u);
  EXPECT_GT(unkept, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, EveryKernel, testing::ValuesIn(kernel_sets::available_sets()),
    [](const testing::TestParamInfo<kernel_sets::KernelSet>& set) {
      return set.param.name;
    });

// The same inputs where a system call fails: the run reports it, prints
// the summary and ends with its status, and what it wrote is the start of
// the full repair. A failure that hits standard output instead of the file
// changes nothing but what the console shows.
void expect_failure_handled(Call call, int status, const std::string& report) {
  const std::uint64_t count = env_number("DOT_MEND_INPUTS", kInputs) / 4;
  std::uint64_t compared = 0;
  std::uint64_t reported = 0;
  for (const std::uint64_t seed : seeds(count)) {
    Generator generator(seed);
    RunSetup setup = generator.setup();
    const int nth = 1 + static_cast<int>(seed % 6);
    (call == Call::read ? setup.failing_read : setup.failing_write) = nth;
    const repair_model::Outcome model = repair_check::run_model(setup);
    const repair_model::Outcome tool = repair_check::run_tool(setup);
    const std::string where =
        describe(seed, setup) + "  call " + std::to_string(nth) + " fails\n";
    ++compared;
    if (!tool.standard_error.empty()) ++reported;
    if (setup.option == app::Switch::verify) {
      // The model of the check knows no fault: the run that reports one
      // has written an exact beginning of the run without it, and shown
      // the verdicts up to it; one that does not is the run without it.
      if (tool.status == status) {
        EXPECT_EQ(tool.standard_error, report) << where;
        EXPECT_TRUE(model.output.starts_with(tool.output)) << where;
        const std::string verdicts = tool.standard_output.substr(
            0, tool.standard_output.find("\r\n  Parts Found:"));
        EXPECT_TRUE(model.standard_output.starts_with(verdicts)) << where;
      } else if (!repair_check::fault_hits_console(setup)) {
        EXPECT_EQ(repair_check::difference(tool, model), "") << where;
      }
    } else if (repair_check::fault_hits_console(setup)) {
      // Only the console, which is not watched, misses some text.
      EXPECT_EQ(tool.status, 0) << where;
      EXPECT_EQ(tool.standard_error, "") << where;
      EXPECT_EQ(tool.output, model.output) << where;
      EXPECT_TRUE(model.standard_output.starts_with(tool.standard_output))
          << where;
    } else {
      // The report, the output's exact beginning and the summary with its
      // counts at the failure.
      EXPECT_EQ(repair_check::difference(tool, model), "") << where;
      if (!tool.standard_error.empty()) {
        EXPECT_EQ(tool.status, status) << where;
        EXPECT_EQ(tool.standard_error, report) << where;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "compared " << compared << " runs with a failing "
            << (call == Call::read ? "read" : "write") << ", " << reported
            << " of them reported\n";
  EXPECT_GT(reported, compared / 8);
}

TEST(DifferentialTest, FailedReadStopsWithAPrefix) {
  expect_failure_handled(Call::read, 12,
                         "Dot_Mend - File read fail: Input/output error\r\n");
}

TEST(DifferentialTest, FailedWriteStopsWithAPrefix) {
  expect_failure_handled(Call::write, 13,
                         "Dot_Mend - File write fail: Input/output error\r\n");
}

}  // namespace
