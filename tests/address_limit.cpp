#include "address_limit.hpp"

#include "test_util.hpp"

std::string address_limit_unusable(long kib) {
  ScratchDir dir;
  // No answers: the program shows the banner and the first question, then
  // ends because the input did.
  const RunResult r = run_program(dir.dir, "", "ulimit -v " + std::to_string(kib));
  // Anything on standard output, even a wrong one, is the program's own,
  // which the test must then judge.
  if (!r.out.empty() || r.status == 0) return "";
  // The first line of what came on standard error says what stopped it
  // (qemu: "allocate ... bytes for jit buffer: Cannot allocate memory").
  std::string said = r.err.substr(0, r.err.find('\n'));
  if (said.size() > 160) said = said.substr(0, 160) + "...";
  return "the program does not even start under ulimit -v " + std::to_string(kib) +
         " (natively it needs far less): it runs under something that takes address space of its "
         "own, such as an emulator" +
         (said.empty() ? std::string() : " (it said: " + said + ")");
}
