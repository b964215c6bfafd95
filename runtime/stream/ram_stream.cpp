/*
 * Implements a stream over a memory block that the caller keeps. Create and Attach set the block,
 * size and read/write flags. Read, Write and Seek share one position that stays within 0.._size,
 * so no call passes the block's end or grows it. Unread hands out the remaining bytes without
 * moving the position, and UnreadMemory offers that to code holding only a TStream. The factory
 * opens "incbin" names read-only over embedded resource entries.
 */
#include "runtime/stream/ram_stream.h"

#include <cstring>

#include "runtime/stream/resources.h"

namespace kiln {

Ref<TRamStream> TRamStream::Create(void* block, int64_t size, int readable, int writeable) {
  auto stream = MakeRef<TRamStream>();
  stream->Attach(block, size, readable, writeable);
  return stream;
}

void TRamStream::Attach(void* block, int64_t size, int readable, int writeable) {
  _pos = 0;
  _buf = static_cast<unsigned char*>(block);
  // A negative size is taken as an empty block, so every Read and Write then returns 0 at once.
  _size = size < 0 ? 0 : size;
  _read = readable;
  _write = writeable;
}

Ref<TRamStream> TRamStream::Create(const void* block, int64_t size) {
  // The block is only ever read through a stream whose write flag is 0.
  return Create(const_cast<void*>(block), size, 1, 0);
}

int64_t TRamStream::Seek(int64_t pos) {
  _pos = pos < 0 ? 0 : pos > _size ? _size : pos;
  return _pos;
}

int TRamStream::Read(void* buf, int count) {
  if (count <= 0 || !_read) return 0;
  int64_t n = count;
  // The count is cut to what is left. With _size 10, _pos 8 and count 5, n becomes 2. At the end n
  // is 0, and the call returns 0 with nothing copied.
  if (_pos + n > _size) n = _size - _pos;
  if (n <= 0) return 0;
  std::memcpy(buf, _buf + _pos, static_cast<size_t>(n));
  _pos += n;
  return static_cast<int>(n);
}

int TRamStream::Write(const void* buf, int count) {
  if (count <= 0 || !_write) return 0;
  int64_t n = count;
  if (_pos + n > _size) n = _size - _pos;
  if (n <= 0) return 0;
  std::memcpy(_buf + _pos, buf, static_cast<size_t>(n));
  _pos += n;
  return static_cast<int>(n);
}

bool TRamStream::Unread(std::span<const unsigned char>& bytes) const {
  if (!_read) return false;
  // A null block gives an empty span rather than one formed from a null pointer.
  bytes = _buf == nullptr ? std::span<const unsigned char>() : std::span<const unsigned char>(_buf + _pos, static_cast<size_t>(_size - _pos));
  return true;
}

bool UnreadMemory(const Ref<TStream>& stream, std::span<const unsigned char>& bytes) {
  auto* memory = dynamic_cast<TRamStream*>(stream.Get());
  return memory != nullptr && memory->Unread(bytes);
}

Ref<TRamStream> StreamOverMemory(void* block, int64_t size, int readable, int writeable) {
  return TRamStream::Create(block, size, readable, writeable);
}

Ref<TStream> TRamStreamFactory::CreateStream(const Url&, const Text& protocol, const Text& path, int readable,
                                             int writeable) {
  // Only read access to "incbin" is served; any other protocol or a write request gets a null
  // stream.
  if (protocol != Text("incbin") || writeable) return nullptr;
  // Looked up by entry rather than by pointer, so that an empty block opens as an empty stream.
  const EmbeddedResourceEntry* entry = FindEmbeddedResource(path);
  if (entry == nullptr) return nullptr;
  // An entry with no data opens as an empty stream whatever length it records. Writing is forced
  // off, so the embedded bytes are only read.
  return TRamStream::Create(const_cast<unsigned char*>(entry->data), entry->data ? entry->length : 0, readable, 0);
}

}  // namespace kiln
