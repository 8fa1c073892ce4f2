// Every call that a run makes to the host, made to fail one at a time.
//
// A clean run over a post of several 4096-byte blocks counts the calls of
// each kind. Then each call in turn fails (or, for a write, falls short or
// takes nothing), and every run must keep these promises: the input is
// never changed; status 0 means that the output is the complete, exact
// repair (as the model works it out) and, unless the fault was the
// console's, that the console shows the whole report; any other status comes
// with exactly one report line on standard error, and the output holds an exact
// prefix of the right output; every handle that the run opened is closed
// exactly once. Faults of the console streams, and of closing the input, change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "app/repair_run.h"
#include "fake_host.h"
#include "fake_run.h"
#include "repair_model.h"
#include "yenc_post.h"

namespace {

using testing_host::Call;
using testing_host::FakeHost;

constexpr char kCtrlZ = '\x1a';

// A post of some 40 KB: blocks that make -verify go back, one with its
// keyword fields past 2047 bytes, a generated
// multi-part post as a transport leaves it, and around it blocks with
// LF-only lines, markers in other cases, a
// long line that begins with two dots, a lone CR, a long trace and a last
// line without a line end in a block that is never closed, then a Ctrl-Z.
// One CR LF pair lies across the first boundary of 4096 bytes.
std::string campaign_input() {
  yenc_post::Options options;
  options.seed = 20020510;
  options.size = 9000;
  options.parts = 3;
  const std::string post =
      yenc_post::damaged_text(yenc_post::make_post(options));
  // Blocks that make -verify go back, each larger than the output's
  // buffer: one that passes in neither form, read again to tell; a clean
  // one whose keyword lines give the name and the CRC past their first
  // piece of 2047 bytes, written first as repaired, read again in whole
  // and written over as read; another clean one, written as read at once;
  // the first again, now written first as read, as the last block was kept
  // so; and then, after a line that begins with one dot, the stuffed parts
  // of the post, each written first as read and then repaired.
  const std::string wrong_crc = yenc_post::dots_with_wrong_crc(300, 16);
  std::string far = yenc_post::dotted_block(40).clean;
  far.insert(far.find(" crc32="), std::string(2100, ' '));
  far.insert(far.find(" name="), std::string(2060, '\t'));
  std::string rest =
      wrong_crc + far + yenc_post::dotted_block(50).clean + wrong_crc +
      "=YBEGIN part=a\r\n..lf only\n.single\n..\r\n=YeNd\r\n" + post +
      "=ybegin name=long\r\n.." + std::string(2990, 'L') + "\r\nlone\rcr\r\n";
  for (int i = 0; i < 200; ++i) rest += "..t" + std::to_string(i) + "\r\n";
  rest += "=yend\r\n..outside\r\n=ybegin open\r\n..last";
  rest += kCtrlZ;
  // A first line of the length that puts a CR at byte 4096 of the file.
  const std::string lead = "X-Pad: ";
  for (std::size_t cr = rest.find('\r'); cr != std::string::npos;
       cr = rest.find('\r', cr + 1)) {
    const std::size_t before = 4095 - lead.size() - 2;
    if (cr > before) break;
    const std::size_t pad = before - cr;
    if (pad < 2000 && rest[cr + 1] == '\n') {
      std::string text = lead;
      text.append(pad, 'p').append("\r\n").append(rest);
      return text;
    }
  }
  return "";
}

// Where the run's files are: both regular files, where -verify goes back
// over a block; or the input or the output a pipe, where it keeps a block
// in a temporary file until it is decided.
enum class Path { files, input_pipe, output_pipe };

const char* path_name(Path path) {
  switch (path) {
    case Path::files:
      return "";
    case Path::input_pipe:
      return "input_pipe_";
    case Path::output_pipe:
      return "output_pipe_";
  }
  return "unknown_";
}

// The post of the files, and of a run through a pipe, which has two more
// blocks, larger than the temporary file's buffer, before its last: one
// saved clean, first written repaired, and one stuffed, first written as
// read.
const std::string& input(Path path = Path::files) {
  static const std::string text = campaign_input();
  static const std::string piped = [] {
    const yenc_post::DottedBlock large = yenc_post::dotted_block(640);
    std::string with = text;
    with.insert(with.rfind("..outside"), large.clean + large.stuffed);
    return with;
  }();
  return path == Path::files ? text : piped;
}

// What a run without faults gives, as the model works it out: with -debug,
// or with -verify.
const repair_model::Outcome& clean_run(app::Switch option = app::Switch::debug,
                                       Path path = Path::files) {
  static const repair_model::Outcome traced =
      repair_model::repair(input(), repair_model::Source::disk, true);
  static const repair_model::Outcome checked = repair_model::verify(
      input(), repair_model::Source::disk, repair_model::GoingBack::possible);
  static const repair_model::Outcome piped =
      repair_model::verify(input(Path::input_pipe), repair_model::Source::disk,
                           repair_model::GoingBack::possible);
  if (option != app::Switch::verify) return traced;
  return path == Path::files ? checked : piped;
}

// How the host hands out what is read: whole blocks, or no more than 1000
// bytes a read, which cuts CR LF pairs and blocks elsewhere.
enum class Reads { whole, small };

void set_reads(FakeHost& host, Reads reads) {
  if (reads == Reads::small) {
    host.read_limit = [](std::size_t) -> std::size_t { return 1000; };
  }
}

// The input, then the output, where it is a pipe, which the run finds.
void add_files(FakeHost& host, Path path) {
  host.add_file("in.txt", input(path),
                path == Path::input_pipe ? testing_host::HandleKind::pipe
                                         : testing_host::HandleKind::regular);
  if (path == Path::output_pipe) {
    host.add_file("out.txt", "", testing_host::HandleKind::pipe);
  }
}

// The input, the output and the temporary file, as the run opens them.
constexpr int kOutputHandle = 4;

using fake_run::Outcome;

Outcome run(FakeHost& host, app::Switch option, Path path = Path::files) {
  add_files(host, path);
  return fake_run::run(host, option);
}

// What a fault does to its call.
enum class Mode {
  fail,          // the call fails with EIO
  short_write,   // the write takes half of what it is handed
  take_nothing,  // the write takes no byte and reports no error
};

// Whose handle the call is made on.
enum class Role { input, output, console, temporary, none };

struct FaultPoint {
  app::Switch option;  // -debug, or -verify
  Path path;
  Reads reads;
  Call call;
  int n;  // the n-th call of its kind, from 1
  Mode mode;
  Role role;
  int status;     // the exit status that the fault must give
  bool past_end;  // the clean run makes fewer than n calls of this kind
};

const char* call_name(Call call) {
  switch (call) {
    case Call::open:
      return "open";
    case Call::read:
      return "read";
    case Call::write:
      return "write";
    case Call::close:
      return "close";
    case Call::query:
      return "query";
    case Call::empty:
      return "empty";
    case Call::current_directory:
      return "current_directory";
    case Call::standard_handles:
      return "standard_handles";
    case Call::seek:
      return "seek";
    case Call::truncate:
      return "truncate";
    case Call::open_temporary:
      return "open_temporary";
    case Call::grow_pipe:
      return "grow_pipe";
  }
  return "unknown";
}

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::fail:
      return "fails";
    case Mode::short_write:
      return "falls_short";
    case Mode::take_nothing:
      return "takes_nothing";
  }
  return "unknown";
}

const char* role_name(const FaultPoint& p) {
  if (p.past_end) return "past_the_end";
  switch (p.role) {
    case Role::input:
      return "of_input";
    case Role::output:
      return "of_output";
    case Role::console:
      return "of_console";
    case Role::temporary:
      return "of_temporary";
    case Role::none:
      return "of_other";
  }
  return "unknown";
}

std::string point_name(const FaultPoint& p) {
  return std::string(p.option == app::Switch::verify ? "verify_" : "") +
         path_name(p.path) +
         std::string(p.reads == Reads::whole ? "whole_reads_"
                                             : "small_reads_") +
         call_name(p.call) + "_" + std::to_string(p.n) + "_" + role_name(p) +
         "_" + mode_name(p.mode);
}

void PrintTo(const FaultPoint& p, std::ostream* os) { *os << point_name(p); }

// The status that the design gives each fault: a failed open of either file
// or anything on the way to it gives 11, a failed read 12, a write or close
// of the output that fails 13. The console and the input's close are not
// watched; a short write is completed by writing the rest. The temporary
// file's faults are judged by what the run then says (-1 here).
int status_for(Call call, Mode mode, Role role) {
  if (mode == Mode::short_write) return 0;
  if (role == Role::temporary) return -1;
  switch (call) {
    case Call::open:
    case Call::empty:
    case Call::current_directory:
    case Call::standard_handles:
      return 11;
    case Call::query:
      return role == Role::console ? 0 : 11;
    case Call::read:
      return 12;
    case Call::write:
      return role == Role::console ? 0 : 13;
    case Call::close:
      return role == Role::output ? 13 : 0;
    // Going back over a block: in the input a read fault, in the output a
    // write fault.
    case Call::seek:
      return role == Role::input ? 12 : 13;
    // A cut that fails while going back leaves the output to be written
    // over, and the close to cut what lies beyond its end.
    case Call::truncate:
      return 0;
    case Call::open_temporary:
      return -1;
    // A pipe that keeps its size takes the same bytes.
    case Call::grow_pipe:
      return 0;
  }
  return -1;
}

std::vector<FaultPoint> fault_points() {
  std::vector<FaultPoint> points;
  for (const app::Switch option : {app::Switch::debug, app::Switch::verify})
    for (const Path path : {Path::files, Path::input_pipe, Path::output_pipe}) {
      if (option != app::Switch::verify && path != Path::files) continue;
      for (const Reads reads : {Reads::whole, Reads::small}) {
        FakeHost clean;
        set_reads(clean, reads);
        run(clean, option, path);
        // The input is opened first, the output second.
        int input_handle = -1;
        int output_handle = -1;
        int temporary_handle = -1;
        for (const auto& [call, handle] : clean.call_log) {
          if (call == Call::open_temporary) temporary_handle = handle;
          if (call != Call::open) continue;
          (input_handle < 0 ? input_handle : output_handle) = handle;
        }
        // Opens and directory look-ups have no handle yet: the first is for
        // the input, the second for the output.
        std::vector<std::vector<Role>> roles(testing_host::kCallKinds);
        for (const auto& [call, handle] : clean.call_log) {
          auto& of_kind = roles[static_cast<std::size_t>(call)];
          const Role role =
              call == Call::open || call == Call::current_directory
                  ? (of_kind.empty() ? Role::input : Role::output)
              : call == Call::open_temporary ||
                      (handle >= 0 && handle == temporary_handle)
                  ? Role::temporary
              : handle == input_handle     ? Role::input
              : handle == output_handle    ? Role::output
              : handle >= 0 && handle <= 2 ? Role::console
                                           : Role::none;
          of_kind.push_back(role);
        }
        for (std::size_t kind = 0; kind < testing_host::kCallKinds; ++kind) {
          const auto call = static_cast<Call>(kind);
          const int count = clean.calls(call);
          std::vector<Mode> modes = {Mode::fail};
          if (call == Call::write) {
            modes.push_back(Mode::short_write);
            modes.push_back(Mode::take_nothing);
          }
          for (const Mode mode : modes) {
            for (int n = 1; n <= count + 1; ++n) {
              const bool past_end = n > count;
              const Role role =
                  past_end ? Role::none
                           : roles[kind][static_cast<std::size_t>(n - 1)];
              // A fault that changes nothing gives the clean run's status.
              int status = past_end ? 0 : status_for(call, mode, role);
              if (status == 0) status = clean_run(option, path).status;
              points.push_back(
                  {option, path, reads, call, n, mode, role, status, past_end});
            }
          }
        }
      }
    }
  return points;
}

const std::vector<FaultPoint>& all_points() {
  static const std::vector<FaultPoint> points = fault_points();
  return points;
}

// What the model says of a run whose read or output write fails; a close
// that fails once its last buffer is written loses nothing.
repair_model::Outcome faulty_run(const FaultPoint& p) {
  repair_model::Fault fault;
  if (p.call == Call::read) {
    const std::size_t block = p.reads == Reads::whole ? 4096 : 1000;
    fault = {
        repair_model::Stop::read,
        std::min(static_cast<std::size_t>(p.n - 1) * block, input().size())};
  } else if (p.call == Call::write) {
    // What the output took before, as the run without faults wrote it.
    FakeHost clean;
    set_reads(clean, p.reads);
    run(clean, p.option);
    const int output = clean.write_log[static_cast<std::size_t>(p.n - 1)].first;
    std::size_t taken = 0;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(p.n); ++i) {
      if (clean.write_log[i].first == output) {
        taken += clean.write_log[i].second;
      }
    }
    fault = {repair_model::Stop::write, taken};
  }
  return repair_model::repair(input(), repair_model::Source::disk, true, fault);
}

class FaultCampaign : public ::testing::TestWithParam<FaultPoint> {};

TEST_P(FaultCampaign, KeepsThePromise) {
  const FaultPoint& p = GetParam();
  const repair_model::Outcome& clean = clean_run(p.option, p.path);
  const std::string& expected = clean.output;
  FakeHost host;
  set_reads(host, p.reads);
  // Where the temporary file fails, the run ends with a read failure, or
  // goes on as it can, which the model then gives: without a temporary
  // file at all, or with the one block that the file could not keep.
  const auto expect_temporary_fault = [&](const Outcome& got) {
    const std::string& output = host.contents("out.txt");
    if (got.status == 12) {
      EXPECT_TRUE(p.call == Call::read || p.call == Call::seek);
      EXPECT_TRUE(expected.starts_with(output))
          << "output of " << output.size() << " bytes is no prefix";
      EXPECT_TRUE(std::regex_match(
          got.err, std::regex("Dot_Mend - File read fail: [^\r\n]+\r\n")))
          << got.err;
      return;
    }
    EXPECT_NE(p.call, Call::read);
    std::int64_t unkept = 0;
    std::smatch found;
    if (std::regex_search(got.out, found,
                          std::regex("Part ([0-9]+): could not be kept"))) {
      unkept = std::stoll(found[1]);
    }
    const repair_model::Outcome model = repair_model::verify(
        input(p.path), repair_model::Source::disk,
        p.call == Call::open_temporary ? repair_model::GoingBack::impossible
                                       : repair_model::GoingBack::possible,
        "in.txt", "out.txt", unkept);
    EXPECT_EQ(got.status, model.status);
    EXPECT_TRUE(output == model.output)
        << "output of " << output.size() << " bytes where the model has "
        << model.output.size();
    EXPECT_EQ(got.out, model.standard_output);
    EXPECT_EQ(got.err, model.standard_error);
  };
  if (p.mode == Mode::fail) {
    host.fail(p.call, p.n, EIO);
  } else if (p.past_end) {
    host.shorten_write(p.n, 1);
  } else {
    // The size of the n-th write, as the clean run made it.
    FakeHost unfailing;
    set_reads(unfailing, p.reads);
    run(unfailing, p.option, p.path);
    ASSERT_LE(static_cast<std::size_t>(p.n), unfailing.write_log.size());
    const std::size_t size =
        unfailing.write_log[static_cast<std::size_t>(p.n - 1)].second;
    ASSERT_GE(size, 2u);
    host.shorten_write(p.n, p.mode == Mode::short_write ? size / 2 : 0);
  }

  const Outcome got = run(host, p.option, p.path);

  // Every handle that an open gave was closed, once: the fake host ends the
  // program at a second close.
  for (const auto& [call, handle] : host.call_log) {
    if ((call != Call::open && call != Call::open_temporary) || handle < 0) {
      continue;
    }
    EXPECT_EQ(std::count(host.call_log.begin(), host.call_log.end(),
                         std::pair{Call::close, handle}),
              1)
        << "handle " << handle;
  }
  EXPECT_EQ(host.open_handles(), 0);

  // The fault was met, or, past the end, never met.
  if (p.past_end) {
    EXPECT_LT(host.calls(p.call), p.n);
  } else {
    EXPECT_GE(host.calls(p.call), p.n);
  }
  EXPECT_EQ(host.contents("in.txt"), input(p.path));
  // Only a run that cannot go back makes a temporary file.
  EXPECT_EQ(host.temporaries_opened > 0 || host.calls(Call::open_temporary) > 0,
            p.path != Path::files && p.option == app::Switch::verify &&
                got.status != 11);
  if (p.role == Role::temporary) {
    expect_temporary_fault(got);
    return;
  }
  EXPECT_EQ(got.status, p.status);
  if (got.status == clean.status) {
    ASSERT_TRUE(host.exists("out.txt"));
    EXPECT_TRUE(host.contents("out.txt") == expected)
        << "output of " << host.contents("out.txt").size()
        << " bytes where the repair has " << expected.size();
    // Only a fault of the console itself may change what it shows.
    if (p.role != Role::console) {
      EXPECT_TRUE(got.out == clean.standard_output) << got.out.size();
      EXPECT_EQ(got.err, clean.standard_error);
    }
    return;
  }
  const char* what = got.status == 11   ? "open"
                     : got.status == 12 ? "read"
                                        : "write";
  const std::regex one_line(std::string("Dot_Mend - File ") + what +
                            " fail: [^\r\n]+\r\n");
  EXPECT_TRUE(std::regex_match(got.err, one_line)) << got.err;
  if (host.exists("out.txt")) {
    const std::string& output = host.contents("out.txt");
    EXPECT_TRUE(expected.starts_with(output))
        << "output of " << output.size() << " bytes is no prefix";
    if (got.status == 11) {
      EXPECT_EQ(output, "");
    }
  }
  if (got.status == 11) {
    EXPECT_EQ(got.out, "");
    return;
  }
  if (p.option == app::Switch::verify) {
    // The verdicts up to the failure, then the summary.
    const std::string verdicts =
        got.out.substr(0, got.out.find("\r\n  Parts Found:"));
    EXPECT_TRUE(clean.standard_output.starts_with(verdicts)) << got.out;
    EXPECT_NE(got.out.find("\r\n  Parts Failed:    "), std::string::npos);
    return;
  }
  // The trace up to the failure and the summary with its counts then.
  const repair_model::Outcome model = faulty_run(p);
  EXPECT_TRUE(got.out == model.standard_output)
      << "console:\n"
      << got.out.substr(got.out.rfind("Parts Found")) << "\nmodel:\n"
      << model.standard_output.substr(
             model.standard_output.rfind("Parts Found"));
  EXPECT_TRUE(host.contents("out.txt") == model.output)
      << "output of " << host.contents("out.txt").size()
      << " bytes where the model has " << model.output.size();
}

// An interrupt after any write or cut of a run leaves an exact beginning of
// the output: with -verify the block whose form is still open is cut off.
TEST(FaultCampaignInterrupt, EveryWriteLeavesAnExactBeginning) {
  for (const app::Switch option : {app::Switch::debug, app::Switch::verify}) {
    for (const Path path : {Path::files, Path::input_pipe, Path::output_pipe}) {
      if (option != app::Switch::verify && path != Path::files) continue;
      for (const Reads reads : {Reads::whole, Reads::small}) {
        SCOPED_TRACE(option == app::Switch::verify ? "-verify" : "-debug");
        SCOPED_TRACE(path_name(path));
        FakeHost host;
        set_reads(host, reads);
        host.record_interrupts = true;
        run(host, option, path);
        const std::string& expected = clean_run(option, path).output;
        ASSERT_EQ(host.contents("out.txt"), expected);
        ASSERT_GT(host.interrupted.size(), 5u);
        // Through a pipe the temporary file never holds more than a block.
        if (path != Path::files) {
          EXPECT_GT(host.largest_temporary, 0u);
          EXPECT_LE(host.largest_temporary,
                    yenc_post::dotted_block(640).clean.size());
        }
        for (std::size_t i = 0; i < host.interrupted.size(); ++i) {
          if (host.interrupted[i].first != kOutputHandle) continue;
          const std::string& left = host.interrupted[i].second;
          EXPECT_TRUE(expected.starts_with(left))
              << "after call " << i + 1 << " the output holds " << left.size()
              << " bytes that are no exact beginning";
        }
        EXPECT_EQ(host.armed_handle(), -1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultCampaign,
                         ::testing::ValuesIn(all_points()),
                         [](const ::testing::TestParamInfo<FaultPoint>& point) {
                           return point_name(point.param);
                         });

// The campaign reaches every kind of call, both files and the console, and
// each outcome; the line it prints tells how many points it holds.
TEST(FaultCampaignReach, CoversEveryKindOfCallAndEveryOutcome) {
  const std::string& text = input();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.find('\0'), std::string::npos);
  EXPECT_GE(text.size(), 4 * 4096u);
  EXPECT_EQ(text.substr(4095, 2), "\r\n");

  std::size_t points = 0;
  std::size_t past_end = 0;
  std::vector<int> per_kind(testing_host::kCallKinds);
  std::vector<int> statuses;
  bool console = false;
  for (const FaultPoint& p : all_points()) {
    ++points;
    if (p.past_end) ++past_end;
    if (!p.past_end) ++per_kind[static_cast<std::size_t>(p.call)];
    if (p.role == Role::console) console = true;
    statuses.push_back(p.status);
  }
  for (std::size_t kind = 0; kind < testing_host::kCallKinds; ++kind) {
    const auto call = static_cast<Call>(kind);
    EXPECT_GT(per_kind[kind], 0) << call_name(call);
  }
  EXPECT_TRUE(console);
  // Through a pipe the temporary file's open, reads, writes and seeks.
  for (const Call call :
       {Call::open_temporary, Call::read, Call::write, Call::seek}) {
    EXPECT_TRUE(std::ranges::any_of(all_points(), [call](const FaultPoint& p) {
      return p.role == Role::temporary && p.call == call && !p.past_end;
    })) << call_name(call);
  }
  // -verify goes back over blocks: it reads some again to tell their form,
  // and writes some again in the form that passes.
  const std::string& verdicts = clean_run(app::Switch::verify).standard_output;
  EXPECT_NE(verdicts.find(": kept as read"), std::string::npos);
  EXPECT_NE(verdicts.find(": check failed  'dots.bin'"), std::string::npos);
  // The block with its fields far out is kept as read, by its name.
  const std::string kept = "Part 2: kept as read  'clean.bin'";
  EXPECT_NE(verdicts.find(kept), std::string::npos) << verdicts;
  EXPECT_GE(per_kind[static_cast<std::size_t>(Call::truncate)], 4);
  for (const int status : {0, 11, 12, 13, 14}) {
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), status),
              statuses.end())
        << status;
  }
  std::cout << "fault campaign: " << points << " fault points ("
            << points - past_end << " calls met, " << past_end
            << " past the end)";
  for (std::size_t kind = 0; kind < testing_host::kCallKinds; ++kind) {
    std::cout << (kind == 0 ? "; " : ", ") << call_name(static_cast<Call>(kind))
              << " " << per_kind[kind];
  }
  std::cout << std::endl;
}

}  // namespace
