// What the data loops of a file transfer see of the progress display: they
// report the byte count after every block, watch the cancel event and let
// the two-second timer run while they wait. Tests put a recording fake here.
#pragma once

#include <cstdint>

namespace tarn {

class Event;

class IProgress {
 public:
  virtual ~IProgress() = default;
  // The bytes so far, a resumed part included: those received for a
  // download (in ASCII mode there may be more than reach the disk), those
  // read from the local file for an upload.
  virtual void Update(uint64_t count) = 0;
  // A download resumes: the local file already holds `offset` bytes.
  virtual void Resumed(uint64_t offset) { (void)offset; }
  // Set by Cancel (and by closing the dialog); not owned.
  virtual Event& CancelEvent() = 0;
  // Runs the timer tick when it is due. Returns the milliseconds until the
  // next one (a bound for the caller's next wait), or -1 (kInfinite) while
  // the timer is stopped.
  virtual int PollTimer() = 0;
};

}  // namespace tarn
