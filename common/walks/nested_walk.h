// SPDX-License-Identifier: MIT
// The rest of a walk below one record, handed to the printer together with
// the record: a module's functions below the module, a bound descriptor's
// forwarders below the descriptor. The printer opens what holds them (a JSON
// object and its list, as scopes that close themselves), runs the nested
// walk exactly once, and closes it again when the walk returns, whether the
// walk reached its end (true) or ended at a failure (false).
#pragma once

class NestedWalk {
 public:
  template <class F>
  explicit NestedWalk(F& walk) : object_(&walk), call_([](void* object) { return (*static_cast<F*>(object))(); }) {}
  NestedWalk(const NestedWalk&) = delete;
  NestedWalk& operator=(const NestedWalk&) = delete;

  bool operator()() const { return call_(object_); }

 private:
  void* object_;
  bool (*call_)(void*);
};
