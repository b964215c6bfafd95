/*
 * Turns the last failed system call into what a failure report needs: the system's own text,
 * bracketed after a message, and a FailureCause chosen by the kind of error. A denied access means
 * a read-only folder or a read-only or busy file, depending on `aboutFolder`.
 */
#include "app/patch_failure.h"

namespace zunto {

namespace fc = kiln::filecommit;

Text WithReason(const Text& what) {
  Text reason = fc::LastSystemError();
  // With no system text the message stays bare; otherwise "Cannot create x" becomes "Cannot create
  // x (<system text>)".
  return reason.IsEmpty() ? what : what + " (" + reason + ")";
}

FailureCause CauseOf(fc::SystemErrorKind kind, bool aboutFolder) {
  switch (kind) {
    case fc::SystemErrorKind::kNoAccess:
      return aboutFolder ? FailureCause::kFolderReadOnly : FailureCause::kFileReadOnlyOrInUse;
    case fc::SystemErrorKind::kReadOnlyDisk:
      return FailureCause::kDiskReadOnly;
    case fc::SystemErrorKind::kNoSpace:
      return FailureCause::kDiskFull;
    case fc::SystemErrorKind::kNotFound:
      return FailureCause::kFolderMissing;
    case fc::SystemErrorKind::kDeviceError:
      return FailureCause::kDiskError;
    // Every other kind, kNone among them, counts as kOther.
    default:
      return FailureCause::kOther;
  }
}

FailureCause CauseOfSystemError(bool aboutFolder) { return CauseOf(fc::LastSystemErrorKind(), aboutFolder); }

}  // namespace zunto
