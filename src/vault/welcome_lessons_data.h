#pragma once
// The texts welcome_lessons.cpp parses: the lesson catalogue (an array of
// {id, title, purpose, filename, body}) and the history of earlier bodies
// (lesson id -> SHA-256 digests). Only welcome_lessons.cpp reads them.
#include <string_view>

namespace vault::welcome {

extern const std::string_view kCatalogJson;
extern const std::string_view kHistoryJson;

}  // namespace vault::welcome
