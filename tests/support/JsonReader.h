#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace morvane {

// Reads one flat JSON object (strings, numbers, true, false, null; no nesting), as the
// command line's records are, so that tests check what a consumer of the file would get.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
};
using JsonObject = std::map<std::string, JsonValue>;

class JsonReader {
 public:
  // False, with the reason, on anything that is not such an object.
  static bool Parse(const std::string& text, JsonObject& object, std::string& error) {
    JsonReader r(text);
    object.clear();
    r.Blank();
    if (!r.Take('{')) return r.Fail("'{' erwartet", error);
    r.Blank();
    if (!r.Take('}')) {
      for (;;) {
        std::string key;
        JsonValue value;
        r.Blank();
        if (!r.String(key)) return r.Fail("Schlüssel erwartet", error);
        r.Blank();
        if (!r.Take(':')) return r.Fail("':' erwartet", error);
        r.Blank();
        if (!r.Value(value)) return r.Fail("Wert erwartet", error);
        if (!object.emplace(key, value).second) return r.Fail("Schlüssel doppelt: " + key, error);
        r.Blank();
        if (r.Take('}')) break;
        if (!r.Take(',')) return r.Fail("',' oder '}' erwartet", error);
      }
    }
    r.Blank();
    if (r.at_ != text.size()) return r.Fail("Text nach dem Objekt", error);
    return true;
  }

 private:
  explicit JsonReader(const std::string& text) : s_(text) {}

  bool Fail(const std::string& what, std::string& error) const {
    error = what + " bei Zeichen " + std::to_string(at_);
    return false;
  }
  void Blank() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Word(const char* word) {
    const std::string w = word;
    if (s_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool Hex4(unsigned& code) {
    if (at_ + 4 > s_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool Value(JsonValue& v) {
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '"') {
      v.kind = JsonValue::Kind::String;
      return String(v.text);
    }
    for (const bool b : {true, false}) {
      if (Word(b ? "true" : "false")) {
        v.kind = JsonValue::Kind::Bool;
        v.boolean = b;
        return true;
      }
    }
    if (Word("null")) {
      v.kind = JsonValue::Kind::Null;
      return true;
    }
    const char* begin = s_.c_str() + at_;
    char* end = nullptr;
    v.number = std::strtod(begin, &end);
    if (end == begin) return false;
    v.kind = JsonValue::Kind::Number;
    at_ += static_cast<size_t>(end - begin);
    return true;
  }

  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace morvane
