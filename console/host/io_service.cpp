/*
 * Implements the console's file services on the calling machine's stick storage and lists them for
 * the service table. Each call returns kErrorKernelNoContext when no machine is calling, forwards
 * to the stick, and passes its name, arguments and result through Report. Most calls return what
 * Report returns. Report's last argument marks the calls that write: opens with a write, create or
 * truncate flag, and writes, removes and renames.
 */
#include "console/errors.h"
#include "console/io.h"
#include "service_table.h"
#include "services_common.h"

using namespace host;

CONSOLE_API SceUID sceIoOpen(const char* path, int flags, SceMode mode) {
  // Open reads the whole context rather than only the machine, because the stick is also given the
  // calling module.
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  const int fd = context.machine->stick().Open(path, flags, context.module);
  // A write-only, create or truncate flag makes the open count as writing; a read-only open does
  // not.
  const bool writing = (flags & (kIoWriteOnly | kIoCreate | kIoTruncate)) != 0;
  return context.machine->Report("sceIoOpen", {path, static_cast<std::uint32_t>(flags), mode}, fd,
                                 writing);
}

CONSOLE_API int sceIoRead(SceUID fd, void* data, SceSize size) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoRead", {fd, static_cast<int>(size)},
                         machine->stick().Read(fd, data, size), false);
}

CONSOLE_API int sceIoWrite(SceUID fd, const void* data, SceSize size) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoWrite", {fd, static_cast<int>(size)},
                         machine->stick().Write(fd, data, size), true);
}

CONSOLE_API int sceIoClose(SceUID fd) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoClose", {fd}, machine->stick().Close(fd), false);
}

CONSOLE_API SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // Only a negative, failed seek goes through Report, with its code cast to int. A successful
  // position is returned as the full 64-bit value and is not reported.
  const SceOff position = machine->stick().Seek(fd, offset, whence);
  if (position < 0) {
    machine->Report("sceIoLseek", {fd, static_cast<int>(offset), whence},
                    static_cast<int>(position), false);
  }
  return position;
}

CONSOLE_API int sceIoRemove(const char* path) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoRemove", {path}, machine->stick().Remove(path), true);
}

CONSOLE_API int sceIoRename(const char* oldPath, const char* newPath) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoRename", {oldPath, newPath},
                         machine->stick().Rename(oldPath, newPath), true);
}

namespace host {

std::span<const ServiceRow> IoServices() {
  static constexpr ServiceRow kRows[] = {
      {"IoFileMgrForUser", "sceIoOpen"},   {"IoFileMgrForUser", "sceIoClose"},
      {"IoFileMgrForUser", "sceIoRead"},   {"IoFileMgrForUser", "sceIoWrite"},
      {"IoFileMgrForUser", "sceIoLseek"},  {"IoFileMgrForUser", "sceIoRemove"},
      {"IoFileMgrForUser", "sceIoRename"},
  };
  // The array is static, so the span stays valid after the function returns.
  return kRows;
}

}  // namespace host
