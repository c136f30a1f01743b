#pragma once
// Builds a JSON object in one pass. The ordered object's operator[] finds a key by a
// linear search, so an object of n keys built with it costs n²; here keys are appended
// in order and repeats are found through a hash set, as operator[] would treat them (a
// repeated key keeps its first place and takes the new value).
#include "utils/json_util.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace zd {

class JsonObjectBuilder {
public:
    explicit JsonObjectBuilder(std::size_t expectedKeys = 0);
    ~JsonObjectBuilder();
    JsonObjectBuilder(const JsonObjectBuilder &) = delete;
    JsonObjectBuilder &operator=(const JsonObjectBuilder &) = delete;

    void set(std::string key, Json value);
    // Appends without looking for an earlier entry: for keys known to be distinct (the
    // keys of another object); a builder uses either this or set, not both.
    void append(std::string key, Json value);
    // The object built so far; the builder is then empty.
    Json take();

private:
    std::unique_ptr<Json> m_object;
    std::unordered_map<std::string, std::size_t> m_positions;
};

// An empty object with room for `members` entries. The ordered object keeps its members in
// a vector of entries with a const key, so each time it grows it copies every member, values
// included (a const key cannot be moved): an object that receives a large value (a note's
// block map, a whole document) before its last keys is made with room for all of them.
Json objectWithRoom(std::size_t members);


} // namespace zd
