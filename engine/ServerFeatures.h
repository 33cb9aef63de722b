// What a server offers beyond the basic commands, as its FEAT reply lists
// it: names as UTF-8, and the machine-readable listing.
#pragma once

#include <string>

#include "engine/Reply.h"

namespace tarn {

struct ServerFeatures {
  // "UTF8": the server takes and sends names as UTF-8 after OPTS UTF8 ON.
  bool utf8 = false;
  // "MLST" with the type fact and the size or modify fact: folders can be
  // listed with MLSD.
  bool mlsd = false;
  // When a fact the listing reads is offered but not sent by default (no
  // "*"): the OPTS MLST argument that asks for every such fact the server
  // offers ("type;size;modify;UNIX.mode;"), in our spelling. Empty when the
  // defaults already hold them.
  std::string mlstOptions;
};

// The features of a FEAT reply: a "211" reply whose lines between the first
// and the last each name one feature after a blank. Any other reply offers
// nothing.
ServerFeatures ParseFeatReply(const Reply& reply);

}  // namespace tarn
