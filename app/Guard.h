#pragma once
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
// The slot takes only the arguments f accepts, so Qt can pass a signal's
// arguments to a handler that wants fewer of them.
template <class F>
auto Guarded(F f) {
  return [f = std::move(f)](auto&&... args) mutable
         -> std::enable_if_t<std::is_invocable_v<F&, decltype(args)...>> {
    RunGuarded([&] { f(std::forward<decltype(args)>(args)...); });
  };
}

}  // namespace cantiva
