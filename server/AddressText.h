#pragma once
// The pieces of a request address the server reads itself, from the raw bytes
// of the request line: a query value may be UTF-8 or GBK, raw or
// percent-encoded, and only the raw bytes still tell which.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// %XX sequences become their bytes; everything else, '+' included, stays.
std::string PercentDecode(std::string_view text);

// Every byte outside the unreserved set of an address becomes %XX.
std::string PercentEncode(std::string_view bytes);

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);

// The first value of `key` in the target's query, percent-decoded; nothing when
// the key is not there.
std::optional<std::string> QueryValue(std::string_view target, std::string_view key);

bool IsUtf8(std::string_view bytes);

// The UTF-8 names a client may have meant by these bytes, most likely first:
// the bytes themselves when they are UTF-8, then the bytes read as GBK.
std::vector<std::string> NameReadings(const std::string& bytes);
