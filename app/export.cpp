#include "app/export.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "app/export_paths.h"
#include "app/manifest.h"
#include "runtime/core/runtime.h"
#include "runtime/filesystem/file_commit.h"
#include "runtime/filesystem/filesystem.h"
#include "runtime/stream/ram_stream.h"
#include "runtime/stream/resources.h"
#include "runtime/stream/stream_factory.h"

namespace zunto {
namespace {

namespace fc = kiln::filecommit;

struct ExportStep {
  Text source;
  Text destination;
  int manifestIndex;  // -1 for a source the manifest does not list
};

PatchFailure lastFailure;
std::vector<uint32_t> payloadChecksums;
StagingOpener stagingOpener = nullptr;
StagingProbe stagingProbe = nullptr;
std::chrono::milliseconds lockWait = std::chrono::seconds(60);

// The piece in which a block that is not in memory is copied.
constexpr int kTransferBytes = 1 << 20;

// Passes every write on and keeps the CRC-32 of what was stored, for a block that is not in memory:
// it is checked as it is staged instead of in a pass of its own.
class ChecksumStream : public kiln::TStreamWrapper {
 public:
  int Write(const void* buf, int count) override {
    const int n = Inner().Write(buf, count);
    if (n > 0) crc_ = crc32_z(crc_, static_cast<const Bytef*>(buf), static_cast<size_t>(n));
    return n;
  }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }

 private:
  uLong crc_ = crc32(0L, Z_NULL, 0);
};

// Reads the embedded blocks ahead of the writes on a thread of its own, a piece at a time, and
// keeps each block's CRC-32. Reading maps a block's pages, which a write straight from them would
// fault in one by one, far more slowly; and the checksums cost about what the writes do, so the
// two overlap. The blocks are part of the program and stay put; the thread touches nothing else.
class ReadAhead {
 public:
  static constexpr size_t kPiece = size_t{1} << 20;

  explicit ReadAhead(std::vector<std::span<const unsigned char>> blocks)
      : blocks_(std::move(blocks)), sums_(blocks_.size()) {
    uint64_t start = 0;
    for (const auto& block : blocks_) {
      starts_.push_back(start);
      start += block.size();
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~ReadAhead() {
    stop_ = true;
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::span<const unsigned char> Block(size_t index) const { return blocks_[index]; }
  // Waits until the first `bytes` of block `index` are read.
  void Await(size_t index, size_t bytes) {
    const uint64_t wanted = starts_[index] + bytes;
    for (uint64_t seen = read_.load(std::memory_order_acquire); seen < wanted; seen = read_.load(std::memory_order_acquire)) {
      read_.wait(seen, std::memory_order_acquire);
    }
  }
  // Waits until block `index` is read whole; its checksum.
  uint32_t Checksum(size_t index) {
    for (size_t seen = blocksRead_.load(std::memory_order_acquire); seen <= index;
         seen = blocksRead_.load(std::memory_order_acquire)) {
      blocksRead_.wait(seen, std::memory_order_acquire);
    }
    return sums_[index];
  }

 private:
  void Run() {
    for (size_t i = 0; i < blocks_.size() && !stop_; ++i) {
      uLong crc = crc32(0L, Z_NULL, 0);
      for (size_t done = 0; done < blocks_[i].size() && !stop_;) {
        const size_t n = std::min(kPiece, blocks_[i].size() - done);
        crc = crc32_z(crc, blocks_[i].data() + done, n);
        done += n;
        read_.fetch_add(n, std::memory_order_release);
        read_.notify_all();
      }
      sums_[i] = static_cast<uint32_t>(crc);
      blocksRead_.fetch_add(1, std::memory_order_release);
      blocksRead_.notify_all();
    }
  }

  std::vector<std::span<const unsigned char>> blocks_;
  std::vector<uint64_t> starts_;
  std::vector<uint32_t> sums_;
  std::atomic<uint64_t> read_{0};
  std::atomic<size_t> blocksRead_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

PatchFailure Damaged(const Text& file, const Text& reason) {
  return {.file = file, .reason = reason, .cause = FailureCause::kPayloadDamaged};
}

// One patcher at a time in the game folder: a second one started meanwhile waits for the first
// one's export to end.
fc::FolderLock LockGameFolder() {
  fc::FolderLock lock;
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  for (;;) {
    fc::ClearSystemError();
    switch (fc::TryLockFolder(TargetRoot(), kLockFileName, lock)) {
      case fc::LockAttempt::kLocked: return lock;
      case fc::LockAttempt::kFailed:
        throw PatchFailure{.file = TargetRoot(),
                           .reason = WithReason("Cannot lock the game folder against a second patcher"),
                           .cause = FailureCause::kFolderNotLockable};
      case fc::LockAttempt::kBusy: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const int64_t ms = lockWait.count();
      const Text waited = ms % 1000 == 0 ? Text::FromInt(ms / 1000) + " s" : Text::FromInt(ms) + " ms";
      throw PatchFailure{
          .file = TargetRoot(),
          .reason = Text("Another patcher is running in this folder and did not finish within ") + waited,
          .cause = FailureCause::kAnotherPatcherRunning};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Every block the export reads is there and has a checksum: their bytes, in the order of the
// steps. The bytes are checked as they are staged.
std::vector<std::span<const unsigned char>> CheckPayload(const std::vector<ExportStep>& steps) {
  std::vector<std::span<const unsigned char>> blocks;
  for (const ExportStep& step : steps) {
    const int index = step.manifestIndex;
    const kiln::EmbeddedResourceEntry* entry = kiln::FindEmbeddedResource(step.source);
    if (entry == nullptr || index < 0) throw Damaged(step.source, "The patch does not contain this file");
    if (static_cast<size_t>(index) >= payloadChecksums.size()) {
      throw Damaged(step.source, "The patch holds no checksum for this file");
    }
    blocks.emplace_back(entry->data, entry->data == nullptr ? 0 : static_cast<size_t>(std::max<int32_t>(entry->length, 0)));
  }
  return blocks;
}

PatchFailure DamagedBlock(const ExportStep& step) {
  return Damaged(step.source, "The patch file is damaged (checksum mismatch); download it again");
}

// Writes block `index` as the read-ahead gets to each piece; pieces this large go past the file
// stream's buffer straight to the file.
void WriteBlock(kiln::TStream& destination, ReadAhead& ahead, size_t index) {
  const std::span<const unsigned char> bytes = ahead.Block(index);
  for (size_t done = 0; done < bytes.size();) {
    const size_t n = std::min(ReadAhead::kPiece, bytes.size() - done);
    ahead.Await(index, done + n);
    destination.WriteBytes(bytes.data() + done, static_cast<int>(n));
    done += n;
  }
}

void Stage(StagedUpdate& update, int index, const ExportStep& step, ReadAhead& ahead) {
  kiln::EmitDebugLine(Text("Export ") + step.source + " nach: " + step.destination);
  const Text& target = update.Target(index);
  if (stagingProbe != nullptr && !stagingProbe(index)) {
    throw PatchFailure{
        .file = target, .reason = "Injected failure while writing the file", .cause = FailureCause::kOther};
  }
  const Text staging = update.StagingPath(index);
  kiln::Ref<kiln::TStream> source = kiln::ReadableStreamFromUrl(Text(kProtocolPrefix) + step.source);
  if (!source) throw Damaged(step.destination, Text("The patch does not contain ") + step.source);
  const uint32_t expected = payloadChecksums[static_cast<size_t>(step.manifestIndex)];
  // The stream reads the block the read-ahead checks, unless it was registered twice over.
  std::span<const unsigned char> bytes;
  const size_t i = static_cast<size_t>(index);
  const bool readAhead = kiln::UnreadMemory(source, bytes) && bytes.data() == ahead.Block(i).data() &&
                         bytes.size() == ahead.Block(i).size();
  fc::ClearSystemError();
  kiln::Ref<kiln::TStream> destination =
      stagingOpener != nullptr ? stagingOpener(staging) : kiln::OpenFileForWriting(staging);
  if (!destination) {
    fc::CaptureSystemError();
    throw PatchFailure{
        .file = target, .reason = WithReason(Text("Cannot create ") + staging), .cause = CauseOfSystemError(true)};
  }
  auto checked = kiln::MakeRef<ChecksumStream>();
  checked->SetStream(destination);
  try {
    if (readAhead) {
      WriteBlock(*destination, ahead, i);
      kiln::CloseFileStream(destination);
    } else {
      // Pieces this large go past the file stream's buffer to the file too.
      kiln::TransferStream(source, checked, kTransferBytes);
      kiln::CloseFileStream(checked);
    }
  } catch (...) {
    fc::CaptureSystemError();
    const Text thrown = kiln::ThrownObjectText(std::current_exception());
    const Text reason = fc::LastSystemError();
    const FailureCause cause = CauseOfSystemError(true);
    try {
      destination->Close();
    } catch (...) {
      // Already failing; the handle is closed either way.
    }
    throw PatchFailure{
        .file = target, .reason = thrown + (reason.IsEmpty() ? Text() : Text(" (") + reason + ")"), .cause = cause};
  }
  kiln::CloseStreamObject(source);
  if ((readAhead ? ahead.Checksum(i) : checked->Crc()) != expected) throw DamagedBlock(step);
  update.Staged(index);
}

// What became of the folder, for the technical report.
Text FolderState(const PatchFailure& failure) {
  if (!failure.folderUnchanged) return Text();
  if (failure.cause == FailureCause::kEarlierRunNotFinished)
    return "; the earlier update is in place, only its leftovers remain";
  switch (failure.earlierRun) {
    case EarlierRun::kUndone: return "; an interrupted earlier update was undone, no other file was changed";
    case EarlierRun::kFinished: return "; an interrupted earlier update was completed, no other file was changed";
    case EarlierRun::kNone: break;
  }
  return "; no file was changed";
}

int RunExport(const std::vector<ExportStep>& steps) {
  lastFailure = PatchFailure{};
  fc::ReportFileSizeLimitAsError();
  std::vector<Text> destinations;
  for (const ExportStep& step : steps) destinations.push_back(step.destination);
  EarlierRun earlier = EarlierRun::kNone;
  try {
    // The lock before the recovery: what an earlier run left may be a running patcher's work.
    const fc::FolderLock lock = LockGameFolder();
    StagedUpdate update(destinations, TargetRoot());
    // Before anything else that can fail: a failure after it then reports a folder that is whole.
    earlier = update.RecoverInterruptedRun();
    ReadAhead ahead(CheckPayload(steps));
    update.Preflight();
    for (size_t i = 0; i < steps.size(); ++i) Stage(update, static_cast<int>(i), steps[i], ahead);
    update.Commit();
    return 0;
  } catch (const PatchFailure& failure) {
    lastFailure = failure;
    if (lastFailure.cause == FailureCause::kNone) lastFailure.cause = FailureCause::kOther;
    if (lastFailure.earlierRun == EarlierRun::kNone) lastFailure.earlierRun = earlier;
  }
  kiln::WriteErrorText(LastPatchFailureText() + FolderState(lastFailure) + "\n");
  return -1;
}

ExportStep StepFor(int manifestIndex) {
  Text source = PayloadManifest()[static_cast<size_t>(manifestIndex)].resource;
  return {source, ExportDestination(source), manifestIndex};
}

}  // namespace

const Text& TargetRoot() {
  static const Text root = "./";
  return root;
}

int ExportPayload() {
  std::vector<ExportStep> steps;
  for (int index : ExportOrder()) steps.push_back(StepFor(index));
  return RunExport(steps);
}

int ExportPlaySetFolder(const Text& folder, const Text& base) {
  std::vector<ExportStep> steps;
  const auto& manifest = PayloadManifest();
  for (size_t index = 0; index < manifest.size(); ++index) {
    Text source = manifest[index].resource;
    if (PlaySetFolderOf(source) != folder) continue;
    Text file = source.From(Text(kSourcePrefix).Length() + folder.Length() + 1);
    steps.push_back({source, base + kPlaySetSubFolder + folder + "/" + file, static_cast<int>(index)});
  }
  return RunExport(steps);
}

int ExportResourceFile(const Text& source, const Text& destination) {
  return RunExport({ExportStep{source, destination, ManifestIndex(source)}});
}

const PatchFailure& LastPatchFailure() { return lastFailure; }

Text LastPatchFailureText() {
  if (lastFailure.file.IsEmpty() && lastFailure.reason.IsEmpty()) return Text();
  return lastFailure.file + ": " + lastFailure.reason;
}

void SetPayloadChecksums(std::span<const uint32_t> checksums) {
  payloadChecksums.assign(checksums.begin(), checksums.end());
}

void SetStagingOpenerForTesting(StagingOpener opener) { stagingOpener = opener; }
void SetStagingProbeForTesting(StagingProbe probe) { stagingProbe = probe; }
void SetLockWaitForTesting(std::chrono::milliseconds wait) { lockWait = wait; }

}  // namespace zunto
