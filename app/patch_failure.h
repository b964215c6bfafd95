// How a failed update is described: its cause, which the status screen words for the player, and
// the reason of the technical report, built from what the system said.
#pragma once

#include "runtime/core/text.h"
#include "runtime/filesystem/file_commit.h"

namespace zunto {

using kiln::Text;

// What a player can do about a failed update; set where the failure is found, worded by the status
// screen. New values go at the end: reports print the number.
enum class FailureCause {
  kNone,
  kFileReadOnlyOrInUse,  // the file may not be written, or another program holds it
  kFolderReadOnly,       // no new files can be made in the file's folder
  kFolderMissing,        // the file's folder does not exist
  kFolderInTheWay,       // a folder stands where the file belongs
  kDiskFull,
  kPayloadDamaged,         // the patcher's own blocks are incomplete or fail their checksum
  kEarlierRunNotUndone,    // an interrupted earlier run left a file whose original cannot be put back
  kEarlierRunNotFinished,  // a completed earlier run left kept originals that cannot be removed
  kOther,
  kAnotherPatcherRunning,  // another patcher kept the game folder for longer than this one waits
  kFolderNotLockable,      // the game folder cannot be locked against a second patcher
  kDiskReadOnly,           // the file system that holds the file or folder is mounted read-only
  kDiskError,              // the disk reported an error while the files were written to it
  kNotAFile,               // something that is neither a file nor a folder stands where the file belongs
  kLinkUnresolvable,       // the file is a symbolic link whose chain of links cannot be followed
};

// What this run found of an earlier one that had been interrupted, before it began its own work.
enum class EarlierRun {
  kNone,      // nothing, or only staging files: no destination had been touched
  kUndone,    // its originals were put back
  kFinished,  // it had completed its update; its kept originals were dropped
};

// Why an update failed: the file concerned and a reason a user can act on.
struct PatchFailure {
  Text file;
  Text reason;
  // False when the folder could not be put back as it was; the reason then says what is left.
  bool folderUnchanged = true;
  FailureCause cause = FailureCause::kNone;
  EarlierRun earlierRun = EarlierRun::kNone;
};

// `what`, followed by the system's text of the last failed call in brackets when there is one.
Text WithReason(const Text& what);
// The cause behind a failed system call on a file, or on a folder (where a new file was to be
// made, for example): the last one, or one of the given kind.
FailureCause CauseOf(kiln::filecommit::SystemErrorKind kind, bool aboutFolder);
FailureCause CauseOfSystemError(bool aboutFolder);

}  // namespace zunto
