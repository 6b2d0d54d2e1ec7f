#pragma once
// ls -l -a of a directory equals debugfs's listing, field for field.
#include <string>

void ExpectListingAsDebugfs(const std::string& image, const std::string& dir);
