// The drag source's half of XDS (XdndDirectSave0) on X11. Before the drop
// the source puts a file name on its drag window's "XdndDirectSave0"
// property; at the drop the target writes the address of the file it wants
// into the same property and asks the source for the XdndDirectSave0
// target of the XdndSelection, whose one-byte answer the drag data gives.
// The drag window is the owner of XdndSelection (Qt's hidden selection
// window, not the widget's top-level), known only once the drag has begun.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace tarn {

class XdsSource {
 public:
  // Null when the program does not run on X11 (Wayland, offscreen).
  static std::unique_ptr<XdsSource> ForThisDisplay();
  ~XdsSource();
  XdsSource(const XdsSource&) = delete;
  XdsSource& operator=(const XdsSource&) = delete;

  // Puts `name` (one component, UTF-8) on the current owner of
  // XdndSelection; false when no drag owns it.
  bool Offer(const std::string& name);
  // What the target wrote back, at most `limit` bytes and one more (so a
  // longer answer can be told); nothing when the property is gone.
  std::optional<std::string> Answer(size_t limit) const;
  // Deletes the property from the drag window.
  void Withdraw();

 private:
  explicit XdsSource(xcb_connection_t* connection);
  uint32_t Atom(const char* name) const;
  // Interns the three atoms once, at the first drag (a round trip each).
  void KnowAtoms();

  xcb_connection_t* connection_;
  uint32_t window_ = 0;
  uint32_t selection_ = 0;   // XdndSelection
  uint32_t directSave_ = 0;  // XdndDirectSave0
  uint32_t textPlain_ = 0;   // text/plain
};

}  // namespace tarn
