#pragma once
#include <concepts>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace cantiva {

class Prompts;

// Where errors raised by UI handlers are shown; stderr alone while none is set.
void SetHandlerErrorPrompts(Prompts* prompts);

// Runs one handler. An error it raises ends here: it is shown in an error box
// and the program goes on, so no exception unwinds through Qt's event dispatch.
// The test fake's program end passes through.
void RunGuarded(const std::function<void()>& handler);

// Wraps a slot for connect(): connect(b, &QPushButton::clicked, this, Guarded([this] { ... }));
// The call operator takes only the arguments f takes, so connect() can drop
// the signal's extra ones as it does for a plain slot.
template <class F>
auto Guarded(F f) {
  return [f = std::move(f)](auto&&... args) mutable -> void
           requires std::invocable<F&, decltype(args)...>
  { RunGuarded([&] { f(std::forward<decltype(args)>(args)...); }); };
}

}  // namespace cantiva
