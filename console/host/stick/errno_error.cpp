/*
 * Maps a host errno from the stick's file calls to a console error code, with related errnos
 * sharing one code.
 */
#include "stick/errno_error.h"

#include <cerrno>

#include "console/errors.h"

namespace host {

int ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorNotFound;
    case EEXIST:
    // A folder that still has entries reports as existing.
    case ENOTEMPTY:
      return kErrorExists;
    case EACCES:
    case EPERM:
      return kErrorAccess;
    case EROFS:
      return kErrorReadOnly;
    case ENOSPC:
      return kErrorNoSpace;
    case EFBIG:
      return kErrorFileTooLarge;
    case EISDIR:
      return kErrorIsDirectory;
    case ENOTDIR:
      return kErrorNotDirectory;
    case EINVAL:
      return kErrorInvalid;
    case ENAMETOOLONG:
      return kErrorNameTooLong;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyFiles;
    default:
      // Any errno not listed becomes the generic I/O error.
      return kErrorIo;
  }
}

}  // namespace host
