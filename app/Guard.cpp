/*
 * Runs one UI handler and absorbs its errors, rethrowing only TProgramEnded: a std::exception's
 * text, or a fixed line for anything else, goes to stderr and, if SetHandlerErrorPrompts has set a
 * target, to its Message box.
 */
#include "app/Guard.h"

#include <QString>
#include <atomic>
#include <cstdio>

#include "platform/ProgramEnd.h"
#include "platform/Prompts.h"

namespace cantiva {

namespace {
std::atomic<Prompts*> gPrompts{nullptr};
}

void SetHandlerErrorPrompts(Prompts* prompts) { gPrompts = prompts; }

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const TProgramEnded&) {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cantiva: %s\n", e.what());
    if (Prompts* p = gPrompts.load()) p->Message(QString::fromUtf8(e.what()));
  } catch (...) {
    std::fprintf(stderr, "cantiva: unknown error in a handler\n");
    if (Prompts* p = gPrompts.load()) p->Message(QStringLiteral("Unknown error"));
  }
}

}  // namespace cantiva
