// The stick's folders and the status of its entries.
#include "console/errors.h"
#include "console/io.h"
#include "services/guest_record.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

// The mode is only traced and is not passed to MakeFolder. The stick also gets the calling module.
CONSOLE_API int sceIoMkdir(const char* path, SceMode mode) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoMkdir", {path, mode},
                                 context.machine->stick().MakeFolder(path, context.module), true);
}

CONSOLE_API int sceIoRmdir(const char* path) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoRmdir", {path},
                                 context.machine->stick().RemoveFolder(path, context.module), true);
}

CONSOLE_API SceUID sceIoDopen(const char* path) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoDopen", {path},
                                 context.machine->stick().OpenFolder(path, context.module), false);
}

// Unlike the path calls, this one needs only the machine, because ReadFolder takes no module.
CONSOLE_API int sceIoDread(SceUID fd, SceIoDirent* entry) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (entry == nullptr) return machine->Report("sceIoDread", {fd}, kErrorIllegalAddress, false);
  const int result = machine->stick().ReadFolder(fd, *entry);
  // The entry's name is traced only when the result is 1; any other result traces an empty name.
  return machine->Report("sceIoDread", {fd, result == 1 ? entry->name : ""}, result, false);
}

CONSOLE_API int sceIoDclose(SceUID fd) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("sceIoDclose", {fd}, machine->stick().CloseFolder(fd), false);
}

// A null status is refused before the stick is asked anything.
CONSOLE_API int sceIoGetstat(const char* path, SceIoStat* status) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  const int result = status == nullptr
                         ? kErrorIllegalAddress
                         : context.machine->stick().Status(path, *status, context.module);
  return context.machine->Report("sceIoGetstat", {path}, result, false);
}

CONSOLE_API int sceIoChdir(const char* path) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  return context.machine->Report("sceIoChdir", {path},
                                 context.machine->stick().ChangeFolder(path, context.module), true);
}

namespace {

void Mkdir(GuestCall& call) {
  // String returns null when the path at word 0 cannot be read, and then the call fails before the
  // service runs.
  const char* path = call.String(0);
  if (path == nullptr) return call.FailBadAddress(2);
  call.Return(static_cast<std::uint32_t>(sceIoMkdir(path, call.Int(1))));
}

void Rmdir(GuestCall& call) {
  const char* path = call.String(0);
  if (path == nullptr) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceIoRmdir(path)));
}

void Dopen(GuestCall& call) {
  const char* path = call.String(0);
  if (path == nullptr) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceIoDopen(path)));
}

void Dread(GuestCall& call) {
  // The entry record comes from argument word 1, since word 0 holds the folder's id.
  GuestRecord<SceIoDirent> entry(call, 1);
  if (entry.bad()) return call.FailBadAddress(2);
  call.Return(static_cast<std::uint32_t>(sceIoDread(call.Int(0), entry.get())));
}

// There is no pointer argument, so the id goes straight to the service.
void Dclose(GuestCall& call) { call.Return(static_cast<std::uint32_t>(sceIoDclose(call.Int(0)))); }

void Getstat(GuestCall& call) {
  const char* path = call.String(0);
  GuestRecord<SceIoStat> status(call, 1);
  // The path and the record are both checked before the service is called.
  if (path == nullptr || status.bad()) return call.FailBadAddress(2);
  call.Return(static_cast<std::uint32_t>(sceIoGetstat(path, status.get())));
}

void Chdir(GuestCall& call) {
  const char* path = call.String(0);
  if (path == nullptr) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceIoChdir(path)));
}

}  // namespace

namespace host {

// The table is static, so the span stays valid for the whole program.
std::span<const ServiceRow> FolderServices() {
  static constexpr ServiceRow kRows[] = {
      {"IoFileMgrForUser", "sceIoMkdir", Mkdir},   {"IoFileMgrForUser", "sceIoRmdir", Rmdir},
      {"IoFileMgrForUser", "sceIoDopen", Dopen},   {"IoFileMgrForUser", "sceIoDread", Dread},
      {"IoFileMgrForUser", "sceIoDclose", Dclose}, {"IoFileMgrForUser", "sceIoGetstat", Getstat},
      {"IoFileMgrForUser", "sceIoChdir", Chdir},
  };
  return kRows;
}

}  // namespace host
