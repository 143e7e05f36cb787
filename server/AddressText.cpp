/*
 * Decodes and encodes percent escapes, splits a request target into its path and query values, and
 * works out which UTF-8 names a byte string may stand for. QueryValue builds on PercentDecode, and
 * NameReadings uses the UTF-8 check before adding a GBK reading.
 */
#include "server/AddressText.h"

#include "text/GbkCodec.h"

namespace {

// -1 marks a non-hex digit, so PercentDecode keeps a sequence like "%zG" as literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%': "a%2Fb" becomes "a/b", while a trailing "%4"
    // is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    if (Unreserved(c)) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back('%');
      // The high nibble comes first, then the low one: byte 0xD6 becomes "%D6" and a space becomes
      // "%20".
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 15]);
    }
  }
  return text;
}

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string> QueryValue(std::string_view target, std::string_view key) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  if (const std::size_t hash = query.find('#'); hash != std::string_view::npos)
    query = query.substr(0, hash);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // Keys are compared after decoding, so "na%6De=x" matches the key "name". A pair without '='
    // gives an empty value, and the first matching pair wins.
    if (PercentDecode(pair.substr(0, equals)) == key)
      return equals == std::string_view::npos ? std::string()
                                              : PercentDecode(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int more;
    char32_t value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must lie inside the string, so a lead byte too close to the end fails
    // here.
    if (i + more >= bytes.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Example: E4 B8 AD builds 4, then 0x138, then 0x4E2D, which is a three-byte value of at
      // least 0x800 and so is accepted.
      value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((more == 2 && value < 0x800) || (more == 3 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::vector<std::string> NameReadings(const std::string& bytes) {
  std::vector<std::string> readings;
  // No name holds a NUL; a reading must not quietly stop at one either.
  if (bytes.find('\0') != std::string::npos) return readings;
  if (IsUtf8(bytes)) readings.push_back(bytes);
  const std::string fromGbk = GbkToUtf8(bytes);
  // The GBK reading is added when the bytes are not UTF-8 or when it differs from them, so the
  // same name is not offered twice.
  if (readings.empty() || fromGbk != bytes) readings.push_back(fromGbk);
  return readings;
}
