// Which machine, module and guest thread the calling host thread acts for.
#pragma once

namespace host {

class Machine;
struct Module;
struct GuestThread;

struct Context {
  Machine* machine = nullptr;
  Module* module = nullptr;
  GuestThread* thread = nullptr;  // null in the loader's context
};

const Context& CurrentContext();
void SetCurrentContext(const Context& context);

// Sets the context for a scope and puts the previous one back afterwards.
class ScopedContext {
 public:
  explicit ScopedContext(const Context& context) : saved_(CurrentContext()) {
    SetCurrentContext(context);
  }
  ~ScopedContext() { SetCurrentContext(saved_); }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  Context saved_;
};

}  // namespace host
