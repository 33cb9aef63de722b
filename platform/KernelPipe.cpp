#include "platform/KernelPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarn {

KernelPipe::KernelPipe(size_t capacity) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  // The default is 64 KiB, but a user over pipe-user-pages-soft gets one
  // page; asking does not fail the pipe, it only sizes the steps.
  (void)fcntl(writeEnd_, F_SETPIPE_SZ, static_cast<int>(capacity));
  const int size = fcntl(writeEnd_, F_GETPIPE_SZ);
  capacity_ = size > 0 ? static_cast<size_t>(size) : 4096;
}

KernelPipe::~KernelPipe() {
  if (readEnd_ >= 0) close(readEnd_);
  if (writeEnd_ >= 0) close(writeEnd_);
}

ssize_t KernelPipe::Read(void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = read(readEnd_, buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool IsKernelMoveRefused(int error) {
  // EPERM: what sandboxes that filter system calls commonly answer.
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace tarn
