/*
 * Provides the file services, which go to the machine's stick on behalf of the calling module.
 * Each call is traced through Report, whose last argument is true for the calls that can change
 * files. The adapters below read a console module's registers and check every path or buffer
 * through GuestCall before the native service runs. When a pointer does not translate, the adapter
 * fails the call with the bad-address error and traces the raw words instead. IoServices binds
 * each adapter to its name under IoFileMgrForUser.
 */
#include "console/errors.h"
#include "console/io.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

CONSOLE_API SceUID sceIoOpen(const char* path, int flags, SceMode mode) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  const int fd = context.machine->stick().Open(path, flags, context.module);
  // Opening with any of write-only, create or truncate counts as a call that changes files, even
  // if the open itself fails.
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
  // The full 64-bit position goes back to the caller. Only the trace sees it cut to an int.
  const SceOff position = machine->stick().Seek(fd, offset, whence);
  machine->Report("sceIoLseek", {fd, static_cast<int>(offset), whence}, static_cast<int>(position),
                  false);
  return position;
}

CONSOLE_API int sceIoRemove(const char* path) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoRemove", {path},
                                 context.machine->stick().Remove(path, context.module), true);
}

CONSOLE_API int sceIoRename(const char* oldPath, const char* newPath) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoRename", {oldPath, newPath},
                                 context.machine->stick().Rename(oldPath, newPath, context.module),
                                 true);
}

namespace {

void Open(GuestCall& call) {
  const char* path = call.String(0);
  // The trace shows the three raw words: the path pointer, the flags and the mode.
  if (path == nullptr) return call.FailBadAddress(3);
  call.Return(sceIoOpen(path, call.Int(1), call.Int(2)));
}

void Close(GuestCall& call) { call.Return(sceIoClose(call.Int(0))); }

void Read(GuestCall& call) {
  // The service writes into this buffer, so it is taken through Output and recorded as the
  // module's cached stores. Write below uses Bytes, because it only reads.
  void* data = call.Output(1, call.Word(2));
  if (data == nullptr) return call.FailBadAddress(3);
  call.Return(sceIoRead(call.Int(0), data, call.Word(2)));
}

void Write(GuestCall& call) {
  const void* data = call.Bytes(1, call.Word(2));
  if (data == nullptr) return call.FailBadAddress(3);
  call.Return(sceIoWrite(call.Int(0), data, call.Word(2)));
}

void Lseek(GuestCall& call) {
  // A 64-bit argument takes an even register pair: the offset is in a2/a3, whence in t0.
  const auto offset = static_cast<SceOff>((std::uint64_t{call.Word(3)} << 32) | call.Word(2));
  // Return64 splits the position into the low and high result words. For example, an offset of
  // 0x100000000 arrives as a3 = 1 and a2 = 0.
  call.Return64(static_cast<std::uint64_t>(sceIoLseek(call.Int(0), offset, call.Int(4))));
}

void Remove(GuestCall& call) {
  const char* path = call.String(0);
  if (path == nullptr) return call.FailBadAddress(1);
  call.Return(sceIoRemove(path));
}

void Rename(GuestCall& call) {
  const char* oldPath = call.String(0);
  const char* newPath = call.String(1);
  // Both paths are checked before either is used, so a bad second path fails the call before
  // anything is renamed.
  if (oldPath == nullptr || newPath == nullptr) return call.FailBadAddress(2);
  call.Return(sceIoRename(oldPath, newPath));
}

}  // namespace

namespace host {

std::span<const ServiceRow> IoServices() {
  // Static storage keeps the rows alive after the call, for the span that is returned.
  static constexpr ServiceRow kRows[] = {
      {"IoFileMgrForUser", "sceIoOpen", Open},     {"IoFileMgrForUser", "sceIoClose", Close},
      {"IoFileMgrForUser", "sceIoRead", Read},     {"IoFileMgrForUser", "sceIoWrite", Write},
      {"IoFileMgrForUser", "sceIoLseek", Lseek},   {"IoFileMgrForUser", "sceIoRemove", Remove},
      {"IoFileMgrForUser", "sceIoRename", Rename},
  };
  return kRows;
}

}  // namespace host
