// The one reader of the number fields of the windows: an integer, or a
// positive one, within a range, or the message that refuses the text.
#pragma once

#include <QString>

#include <string>

namespace tarn {

// How a number field reads its text.
enum class NumberField {
  Integer,   // an optional sign and digits
  Unsigned,  // digits only
};
// Reads a number field's text (blanks around it allowed) into value within
// [low, high]. The message for the user when it cannot be taken, else "".
std::string ReadNumberField(const QString& text, NumberField kind, long long low, long long high,
                            int& value);

}  // namespace tarn
