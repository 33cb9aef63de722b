// The program-wide transfer mode: how files whose extension is not in the
// AsciiFiles list move. Kept in the setting "TransferMode".
#pragma once

namespace tarn {

inline constexpr int kTransferBinary = 0;
inline constexpr int kTransferAscii = 1;

// Reads "TransferMode" (default Binary) into the program-wide mode and
// returns it. A stored value other than 1 reads as Binary, which never
// alters a file's bytes.
int LoadTransferMode();
// The current mode, kTransferAscii or kTransferBinary; safe on any thread.
int GetTransferMode();
// Sets the mode (non-zero is ASCII) and writes "TransferMode". False when
// the setting could not be written; the mode is set all the same.
bool SetTransferMode(int mode);
// Binary for the rest of the run without writing the setting (the answer to
// the binary-file warning).
void SwitchToBinaryMode();

}  // namespace tarn
