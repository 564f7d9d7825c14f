// JSON, as ornmsg writes it: through nlohmann-json, with the keys in the order they
// were set, and always valid UTF-8.
#ifndef ORNMSG_JSON_H
#define ORNMSG_JSON_H

#include <nlohmann/json.hpp>

#include <string>

typedef nlohmann::ordered_json OrderedJson;

// The version of the JSON documents of check and compare, their "format": raised
// when a key changes its meaning or its type, or goes.
const int JSON_FORMAT_VERSION = 1;

// The document as text, indented by two spaces, with a line feed at its end. Texts
// keep their UTF-8; a byte that is not UTF-8 becomes U+FFFD instead of an exception.
std::string JsonText(const OrderedJson& Doc);

// A file name as JSON shows it: its UTF-8 kept, each byte that is not part of a
// UTF-8 character written as \xHH, and a backslash that an "x" follows as \x5c, so
// that the name is never copied raw and two names never look the same: every \x
// of the result begins an escape.
std::string JsonFileName(const std::string& sName);

#endif  // ORNMSG_JSON_H
