// SPDX-License-Identifier: MIT
// The budget of one file's report.
//
// The report of one file may write at most 64 bytes per byte of the file plus
// 16 MiB, and the work it does without writing (skipping empty slots, scanning
// texts, indexing tables) counts against the same budget, one unit a step. No
// file whose walks visit nothing twice comes near it; a hostile file whose
// structures point at each other many times over would otherwise print
// without end. When the budget is spent, the report is unwound (ReportCut)
// to the file loop, which ends what it wrote and says so (report_cut_text).
//
// The budget knows nothing of where the report's bytes go. The output layer
// spends it by the bytes it buffers (it attaches itself as the budget's
// spender); the view and the walks charge their work with out_work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Thrown by the output calls and by out_work when the budget of the report in
// progress is spent. It derives from nothing, so that no handler of the
// reports' own errors catches it; only the runners below do.
struct ReportCut {};

inline constexpr const char* report_cut_text =
    "!! report cut: the file would print far more than its size !!";

// The budget of the report of a file of `file_size` bytes, in bytes written
// (and units of work).
inline constexpr std::uint64_t report_budget(std::uint64_t file_size) { return 64 * file_size + (16u << 20); }

// Starts and ends a budget of `units` for what is written and worked from now
// on. Outside a budget nothing is counted.
void out_budget_begin(std::uint64_t units);
void out_budget_end();

// Counts `units` steps of work that write nothing; throws ReportCut when they
// are more than the budget has left. Work is taken from the budget in chunks
// (work_credit), so that a count is a subtraction and a comparison.
// The credit belongs to a thread: the report's own thread spends it from the
// budget, a thread that works ahead for the report (SideWork) from a count of
// its own. Where a thread-local variable costs a call on every use (the
// Windows toolchain's emulated ones), the credit is the report thread's alone
// and no work is done ahead.
#if defined(_WIN32)
#define PE32_SIDE_WORK 0
#define PE32_WORK_CREDIT_STORAGE extern
#else
#define PE32_SIDE_WORK 1
#define PE32_WORK_CREDIT_STORAGE extern constinit thread_local
#endif
namespace out_detail {
PE32_WORK_CREDIT_STORAGE std::uint64_t work_credit;  // work that may be done before the budget is asked again
void take_work(std::uint64_t units);
}  // namespace out_detail
inline void out_work(std::uint64_t units) {
  if (units <= out_detail::work_credit) {
    out_detail::work_credit -= units;
  } else {
    out_detail::take_work(units);
  }
}
// What the budget in force has left (the largest value when none is).
std::uint64_t out_budget_left();

// Work that a second thread does ahead for the report in progress, whose
// result the report takes later (a walk that writes nothing). On that thread
// the work counts here, never against the report's budget: between enter()
// and leave() every out_work of the thread adds to used(), at most `cap`
// units in all, and throws SideWorkSpent when the cap would be passed or the
// report called the work off (cancel(), looked at every few thousand units).
// The report then charges used() to its own budget when it takes the result,
// or, when the work did not finish, does it again itself: either way the
// budget sees the same work as if the walk had run in its place.
struct SideWorkSpent {};
class SideWork {
 public:
  explicit SideWork(std::uint64_t cap) : cap_(cap) {}
  SideWork(const SideWork&) = delete;
  SideWork& operator=(const SideWork&) = delete;
  // On the working thread.
  void enter();
  void leave();
  // The units counted so far (on the working thread, between the two).
  std::uint64_t used() const;
  // On the report's thread.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

 private:
  friend void out_detail::take_work(std::uint64_t units);
  void take(std::uint64_t units);
  std::uint64_t cap_;
  std::uint64_t used_ = 0;  // counted, the credit handed out included
  std::atomic<bool> cancelled_{false};
};

// Runs report() under the budget of a file of `file_size` bytes. Returns true
// when it ran to its end; when the budget ran out, the report was unwound,
// on_cut() ran (outside the budget) and the result is false. The file loops
// of both programs run each file's report through this call or the output
// layer's and JSON writer's forms of it (out_with_budget, json_with_budget).
template <class Report, class OnCut>
bool run_with_budget(std::uint64_t file_size, Report&& report, OnCut&& on_cut) {
  out_budget_begin(report_budget(file_size));
  try {
    report();
  } catch (const ReportCut&) {
    out_budget_end();
    on_cut();
    return false;
  }
  out_budget_end();
  return true;
}

// --- For the output layer, which spends the budget ------------------------

namespace budget_detail {

// Whether a budget is in force, and what it allows counted from the start of
// the spender's buffer: the buffered bytes are paid when the spender writes
// them out (it lowers `allowance` by them), work is paid at once.
extern bool on;
extern std::uint64_t allowance;

// The one spender: how many bytes it holds that are not yet paid, what it
// does when the budget changes (starts, ends, takes work) and when the budget
// cuts the report (after the budget has ended, before ReportCut is thrown).
struct Spender {
  std::size_t (*unpaid)();
  void (*changed)();
  void (*cut)();
};
void attach_spender(const Spender* spender);

// Ends the budget, lets the spender drop what it holds past the cut and
// throws ReportCut.
[[noreturn]] void cut();

}  // namespace budget_detail
