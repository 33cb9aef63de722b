/*
 * Parses a trimmed number field digit by digit and checks the range, returning the refusal text or
 * an empty string. Any stray character, an empty text or a value beyond int makes it refuse with
 * the "not a number" message before the range is checked. value is written only on success.
 */
#include "ui/NumberField.h"

#include <cctype>
#include <limits>

namespace tarn {

std::string ReadNumberField(const QString& text, NumberField kind, long long low, long long high,
                            int& value) {
  const std::string digits = text.trimmed().toStdString();
  size_t at = 0;
  bool negative = false;
  // For Unsigned fields a sign is not consumed, so "+5" fails the digit check below.
  if (kind == NumberField::Integer && at < digits.size() && (digits[at] == '-' || digits[at] == '+'))
    negative = digits[at++] == '-';
  const char* notANumber =
      kind == NumberField::Integer ? "Please enter an integer." : "Please enter a positive integer.";
  if (at == digits.size()) return notANumber;
  long long number = 0;
  for (; at < digits.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(digits[at]))) return notANumber;
    number = number * 10 + (digits[at] - '0');
    // The check after each digit keeps the total far from long long overflow. "-2147483648" is
    // refused because its magnitude passes int's maximum before the sign is applied.
    if (number > std::numeric_limits<int>::max()) return notANumber;
  }
  if (negative) number = -number;
  // For example, "0" read with low 1 and high 9999 gives "Please enter an integer between 1 and
  // 9999.".
  if (number < low || number > high)
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
  value = static_cast<int>(number);
  return {};
}

}  // namespace tarn
