// Moving a transfer's bytes inside the kernel: a pipe that carries a
// download from the socket to the file (splice), and the test that tells a
// kernel's refusal of such a move from an ordinary failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tarn {

// A non-blocking pipe of at least `capacity` bytes where the kernel allows
// it (a smaller one still works, in smaller steps). Bytes spliced into it
// from a socket are page references, not copies.
class KernelPipe {
 public:
  explicit KernelPipe(size_t capacity);
  ~KernelPipe();
  KernelPipe(const KernelPipe&) = delete;
  KernelPipe& operator=(const KernelPipe&) = delete;

  bool IsOpen() const { return readEnd_ >= 0; }
  int ReadEnd() const { return readEnd_; }
  int WriteEnd() const { return writeEnd_; }
  // The bytes the pipe holds at most.
  size_t Capacity() const { return capacity_; }
  // Reads what the pipe holds into user memory: bytes read, -1 on an error
  // (EAGAIN when it is empty).
  ssize_t Read(void* buffer, size_t length);

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  size_t capacity_ = 0;
};

// splice or sendfile failed with `error` because this kernel, file system,
// socket or sandbox does not do that kind of move at all, not because the
// transfer went wrong: the bytes must be copied through user memory instead.
bool IsKernelMoveRefused(int error);

}  // namespace tarn
