// The whole run over the fake host against the model, and an interrupt
// after each of its writes. Input: one settings
// byte (bits 0-1 the input's kind: disk, character device, pipe, disk; bit 2
// the output a pipe; bit 3 standard output on a character device; bits
// 4-7 how many read sizes
// follow), one byte for the switch (modulo 3: none, -debug, -verify), two
// bytes per read size, then the input file.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "repair_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz_input::Reader reader(data, size);
  const unsigned settings = reader.byte();
  repair_check::RunSetup setup;
  setup.input_kind = fuzz_input::input_kind(settings);
  static constexpr app::Switch kSwitches[] = {
      app::Switch::none, app::Switch::debug, app::Switch::verify};
  setup.option = kSwitches[reader.byte() % 3];
  setup.stdout_kind = (settings & 8) != 0 ? textio::HandleKind::char_device
                                          : textio::HandleKind::pipe;
  if ((settings & 4) != 0) setup.output_kind = textio::HandleKind::pipe;
  setup.reads = reader.reads(settings >> 4);
  setup.input = reader.rest();

  const repair_model::Outcome model = repair_check::run_model(setup);
  std::string report =
      repair_check::difference(repair_check::run_tool(setup), model);
  // An interrupt anywhere leaves an exact beginning of the output.
  if (report.empty()) {
    report = repair_check::interrupt_difference(setup, model.output);
  }
  if (!report.empty()) {
    std::fprintf(stderr, "the tool and the model differ:\n%s", report.c_str());
    std::abort();
  }
  return 0;
}
