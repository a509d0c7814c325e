// The console's file error for a host errno value.
#pragma once

namespace host {

int ErrorFromErrno(int error);

}  // namespace host
