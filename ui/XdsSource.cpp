/*
 * Speaks the source side of XDS over the Qt application's xcb connection. Offer interns the atoms
 * once and writes the name onto the XdndDirectSave0 property of the XdndSelection owner,
 * remembering that window. Answer then reads back what the target wrote, and Withdraw deletes the
 * property. window_ is set only by Offer and cleared by Withdraw, so Answer and Withdraw do
 * nothing outside that span. Property writes are flushed at once; reads are blocking round trips.
 */
#include "ui/XdsSource.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarn {
namespace {

// Holds an xcb reply and frees it on every return path; a null reply is harmless, since
// free(nullptr) does nothing.
template <typename Reply>
struct Freed {
  Reply* reply;
  ~Freed() { std::free(reply); }
};

}  // namespace

std::unique_ptr<XdsSource> XdsSource::ForThisDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  return std::unique_ptr<XdsSource>(new XdsSource(x11->connection()));
}

XdsSource::XdsSource(xcb_connection_t* connection) : connection_(connection) {}

XdsSource::~XdsSource() = default;

uint32_t XdsSource::Atom(const char* name) const {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  // A failed request yields a null reply, and the atom becomes XCB_ATOM_NONE.
  Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection_, cookie, nullptr)};
  return reply.reply ? reply.reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void XdsSource::KnowAtoms() {
  // A nonzero selection_ marks the atoms as known; if XdndSelection could not be interned, the
  // next drag tries again.
  if (selection_ != XCB_NONE) return;
  selection_ = Atom("XdndSelection");
  directSave_ = Atom("XdndDirectSave0");
  textPlain_ = Atom("text/plain");
}

bool XdsSource::Offer(const std::string& name) {
  KnowAtoms();
  Freed<xcb_get_selection_owner_reply_t> owner{
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr)};
  // Without a reply or an owner, window_ keeps its value.
  if (!owner.reply || owner.reply->owner == XCB_NONE) return false;
  window_ = owner.reply->owner;
  // GTK targets read the name only as type text/plain exactly.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, directSave_, textPlain_, 8,
                      static_cast<uint32_t>(name.size()), name.data());
  xcb_flush(connection_);
  return true;
}

std::optional<std::string> XdsSource::Answer(size_t limit) const {
  if (window_ == XCB_NONE) return std::nullopt;
  // limit + 1 bytes rounded up to 32-bit words: limit 255 gives (255 + 4) / 4 = 64 words, 256
  // bytes.
  const uint32_t words = static_cast<uint32_t>((limit + 1 + 3) / 4);
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection_, 0, window_, directSave_, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
  Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection_, cookie, nullptr)};
  // Only 8-bit data is text; any other type or format counts as no answer.
  if (!reply.reply || reply.reply->type == XCB_NONE || reply.reply->format != 8) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.reply);
  if (length < 0) return std::nullopt;
  // The answer is capped at limit + 1 bytes, so a caller can tell an overlong answer by its size.
  const size_t size = std::min(static_cast<size_t>(length), limit + 1);
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.reply)), size);
}

void XdsSource::Withdraw() {
  if (window_ == XCB_NONE) return;
  xcb_delete_property(connection_, window_, directSave_);
  xcb_flush(connection_);
  // Cleared so that later Answer or Withdraw calls do nothing until the next Offer.
  window_ = XCB_NONE;
}

}  // namespace tarn
