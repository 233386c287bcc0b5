// SPDX-License-Identifier: MIT
#include "budget.h"

namespace {

const budget_detail::Spender* spender = nullptr;

#if PE32_SIDE_WORK
// The side work of this thread, if it works ahead for a report.
constinit thread_local SideWork* side_work = nullptr;
#endif

// The credit a take hands out at most.
constexpr std::uint64_t work_chunk = 1 << 16;

std::size_t unpaid() { return spender != nullptr ? spender->unpaid() : 0; }
void changed() {
  if (spender != nullptr) spender->changed();
}

}  // namespace

bool budget_detail::on = false;
std::uint64_t budget_detail::allowance = 0;
#if PE32_SIDE_WORK
constinit thread_local std::uint64_t out_detail::work_credit = UINT64_MAX;
#else
std::uint64_t out_detail::work_credit = UINT64_MAX;
#endif

void budget_detail::attach_spender(const Spender* s) { spender = s; }

void budget_detail::cut() {
  out_budget_end();
  if (spender != nullptr) spender->cut();
  throw ReportCut{};
}

void out_budget_begin(std::uint64_t units) {
  budget_detail::on = true;
  // What is buffered already belongs to what came before.
  budget_detail::allowance = unpaid() + units;
  out_detail::work_credit = 0;
  changed();
}

void out_budget_end() {
  budget_detail::on = false;
  out_detail::work_credit = UINT64_MAX;
  changed();
}

void out_detail::take_work(std::uint64_t units) {
  // The credit is spent: `units` and a new chunk come out of the allowance,
  // the chunk no larger than what would still be left.
  constexpr std::uint64_t chunk = work_chunk;
#if PE32_SIDE_WORK
  if (side_work != nullptr) {
    side_work->take(units);
    return;
  }
#endif
  if (!budget_detail::on) {
    work_credit = UINT64_MAX;
    return;
  }
  units -= work_credit;
  work_credit = 0;
  const std::uint64_t left = budget_detail::allowance - unpaid();
  if (units > left) {
    budget_detail::allowance = unpaid();
    budget_detail::cut();
  }
  work_credit = left - units < chunk ? left - units : chunk;
  budget_detail::allowance -= units + work_credit;
  changed();
}

std::uint64_t out_budget_left() {
  return budget_detail::on ? budget_detail::allowance - unpaid() + out_detail::work_credit : UINT64_MAX;
}

void SideWork::enter() {
#if PE32_SIDE_WORK
  side_work = this;
  out_detail::work_credit = 0;
#endif
}

void SideWork::leave() {
#if PE32_SIDE_WORK
  used_ -= out_detail::work_credit;
  out_detail::work_credit = UINT64_MAX;
  side_work = nullptr;
#endif
}

std::uint64_t SideWork::used() const { return used_ - out_detail::work_credit; }

void SideWork::take(std::uint64_t units) {
  // As the budget's take: the credit left over pays part of the units.
  units -= out_detail::work_credit;
  out_detail::work_credit = 0;
  if (cancelled_.load(std::memory_order_relaxed) || units > cap_ - used_) throw SideWorkSpent{};
  used_ += units;
  const std::uint64_t credit = cap_ - used_ < work_chunk ? cap_ - used_ : work_chunk;
  used_ += credit;
  out_detail::work_credit = credit;
}
