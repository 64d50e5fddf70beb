#pragma once
// The simulator's memory: the last record of every link identifier, in the
// order the identifiers were first seen. A record is a map of texts that
// starts with "LinkID"; later updates of an identifier overwrite the keys
// they carry and keep the others, so "12=5" followed by "12 text=Hi"
// remembers both.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/doc_values.h"

class ValueStore {
public:
    // Bounds that keep a hostile player from filling the memory.
    static constexpr std::size_t kMaxEntries = 10000;
    static constexpr std::size_t kMaxBytes = 64u * 1024 * 1024;

    // Merges `fields` (a map of texts, without "LinkID") into the record of
    // `linkId`. Returns false, storing nothing, when a bound would be crossed.
    bool merge(const std::string& linkId, const Json& fields);

    // The stored record, or nullptr.
    const Json* find(std::string_view linkId) const;

    // The link identifiers, in first-seen order.
    const std::vector<std::string>& linkIds() const { return _order; }

private:
    static std::size_t sizeOf(const Json& record);

    // Requests name many identifiers at once, so lookups go through a hash.
    std::vector<std::string> _order;
    std::unordered_map<std::string, Json> _records;
    std::size_t _bytes = 0;
};
