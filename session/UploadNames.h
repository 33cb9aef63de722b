// The name an uploaded file takes on the server. Names that fit the old
// short 8.3 form (README.TXT) have their case converted by "ConvertCase":
// 0 lower case, 1 lower case with the first character upper, anything else
// as they are. Linux keeps no separate short names, so "has no separate
// short name" is taken to mean: the name itself fits the 8.3 form (up to
// eight characters, at most one dot followed by up to three, and only
// characters a short name may hold). Long names are never changed.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

bool FitsShortName(std::string_view name);
std::string ConvertCase(std::string name, int mode);
// The remote name of a local file name, by the "ConvertCase" setting.
std::string UploadName(const std::string& localName);

}  // namespace tarn
