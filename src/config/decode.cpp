// Reading the configuration file's JSON text into the record.
//
// The text is read as a stream of events (config/jsontext.h), so the members
// are applied one by one in document order and a later member overwrites an
// earlier one, as a streaming decoder would do.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "config/config_internal.h"
#include "config/jsontext.h"

namespace config::internal {
namespace {

enum class Kind { String, Int, Float, Bool };

struct Field {
  std::string_view key;
  Kind kind;
  std::string Config::*str = nullptr;
  std::int64_t Config::*i64 = nullptr;
  double Config::*f64 = nullptr;
  bool Config::*flag = nullptr;
};

Field S(std::string_view k, std::string Config::*m) {
  return {k, Kind::String, m};
}
Field I(std::string_view k, std::int64_t Config::*m) {
  return {k, Kind::Int, nullptr, m};
}
Field F(std::string_view k, double Config::*m) {
  return {k, Kind::Float, nullptr, nullptr, m};
}
Field B(std::string_view k, bool Config::*m) {
  return {k, Kind::Bool, nullptr, nullptr, nullptr, m};
}

const Field kFields[] = {
    S("api_key", &Config::APIKey),
    S("base_url", &Config::BaseURL),
    S("model", &Config::Model),
    S("proxy_url", &Config::ProxyURL),
    I("max_words", &Config::MaxWords),
    I("max_chars", &Config::MaxChars),
    I("web_max_words", &Config::WebMaxWords),
    I("web_max_chars", &Config::WebMaxChars),
    I("clipboard_max_words", &Config::ClipboardMaxWords),
    I("clipboard_max_chars", &Config::ClipboardMaxChars),
    F("clipboard_lang_ratio", &Config::ClipboardLangRatio),
    B("clipboard_monitor", &Config::ClipboardMonitor),
    B("typed_check", &Config::TypedCheck),
    B("selection_check", &Config::SelectionCheck),
    I("debounce_ms", &Config::DebounceMS),
    I("select_debounce_ms", &Config::SelectDebounceMS),
    I("bubble_show_ms", &Config::BubbleShowMS),
    I("poll_idle_ms", &Config::PollIdleMS),
    F("min_known_ratio", &Config::MinKnownRatio),
    F("min_lang_ratio", &Config::MinLangRatio),
    B("disclaimer_accepted", &Config::DisclaimerAccepted),
    S("corvex_email", &Config::CorvexEmail),
    S("corvex_refresh_token", &Config::CorvexRefreshToken),
    S("corvex_device_id", &Config::CorvexDeviceID),
};

// A key in a form that is equal for every spelling differing only in letter
// case. The field keys are ASCII, so the only other characters that can match
// them are the two whose case partners are ASCII letters: U+017F (long s) and
// U+212A (Kelvin sign). Any other non-ASCII character rules a match out.
std::optional<std::string> FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++i;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(key, i);
    if (d.rune == 0x017F) {
      out.push_back('S');
    } else if (d.rune == 0x212A) {
      out.push_back('K');
    } else {
      return std::nullopt;
    }
    i += d.size;
  }
  return out;
}

const Field* LookupField(std::string_view key) {
  for (const Field& f : kFields) {
    if (f.key == key) return &f;
  }
  auto folded = FoldKey(key);
  if (!folded) return nullptr;
  for (const Field& f : kFields) {
    if (FoldKey(f.key) == folded) return &f;
  }
  return nullptr;
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::String:
      return "string";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::Bool:
      return "bool";
  }
  return "?";
}

class Reader final : public jsontext::Reader {
 public:
  Reader(Config& cfg, jsontext::Text& text) : cfg_(cfg), text_(text) {}

  base::Error typeErr;  // the first value that did not fit its field
  // The switches whose exact key is a member of the top-level object.
  bool hasClipboardMonitor = false;
  bool hasTypedCheck = false;
  bool hasSelectionCheck = false;

  bool null() override { return true; }  // null leaves everything unchanged

  bool boolean(bool v) override {
    if (Field const* f = Target("bool")) {
      if (f->kind == Kind::Bool) {
        cfg_.*(f->flag) = v;
      } else {
        Mismatch("bool", *f);
      }
    }
    return true;
  }

  bool number_integer(number_integer_t v) override {
    if (text_.TakeNumber()) return BigNumber();
    if (Field const* f = Target("number")) {
      if (f->kind == Kind::Int) {
        cfg_.*(f->i64) = v;
      } else if (f->kind == Kind::Float) {
        cfg_.*(f->f64) = static_cast<double>(v);
      } else {
        Mismatch("number", *f);
      }
    }
    return true;
  }

  bool number_unsigned(number_unsigned_t v) override {
    if (text_.TakeNumber()) return BigNumber();
    if (Field const* f = Target("number")) {
      if (f->kind == Kind::Int) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          Mismatch("number", *f);
        } else {
          cfg_.*(f->i64) = static_cast<std::int64_t>(v);
        }
      } else if (f->kind == Kind::Float) {
        cfg_.*(f->f64) = static_cast<double>(v);
      } else {
        Mismatch("number", *f);
      }
    }
    return true;
  }

  bool number_float(number_float_t v, const string_t& raw) override {
    if (text_.TakeNumber()) return BigNumber();
    if (Field const* f = Target("number")) {
      if (f->kind == Kind::Int) {
        // A fraction or an exponent, or an integer beyond the 64-bit range
        // (which the parser hands over as a float).
        Mismatch("number", *f);
      } else if (f->kind == Kind::Float) {
        // Re-read the literal with a correctly rounding conversion; an
        // underflow keeps the parser's value (zero).
        double d = v;
        double parsed = 0;
        auto res = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
        if (res.ec == std::errc() && res.ptr == raw.data() + raw.size()) d = parsed;
        cfg_.*(f->f64) = d;
      } else {
        Mismatch("number", *f);
      }
    }
    return true;
  }

  bool string(string_t& v) override {
    if (Field const* f = Target("string")) {
      if (f->kind == Kind::String) {
        cfg_.*(f->str) = v;
      } else {
        Mismatch("string", *f);
      }
    }
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      topObject_ = true;
    } else if (Field const* f = Target("object")) {
      Mismatch("object", *f);
    }
    ++depth_;
    return true;
  }

  bool end_object() override {
    --depth_;
    return true;
  }

  bool start_array(std::size_t) override {
    if (Field const* f = Target("array")) Mismatch("array", *f);
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& k) override {
    if (depth_ == 1 && topObject_) {
      field_ = LookupField(k);
      if (k == "clipboard_monitor") hasClipboardMonitor = true;
      if (k == "typed_check") hasTypedCheck = true;
      if (k == "selection_check") hasSelectionCheck = true;
    }
    return true;
  }

 private:
  // A number beyond a double's range: an error only where a field takes it.
  bool BigNumber() {
    if (Field const* f = Target("number")) Mismatch("number", *f);
    return true;
  }

  // The field that a value at the current position goes to, or null when the
  // value is nested or its key names no field. A top-level value other than
  // an object (or null, which never gets here) is a type error.
  const Field* Target(const char* jsonType) {
    if (depth_ == 0) {
      if (!typeErr) {
        typeErr = base::NewError(std::string("json: cannot unmarshal ") + jsonType +
                                 " into the configuration object");
      }
      return nullptr;
    }
    if (depth_ == 1 && topObject_) return field_;
    return nullptr;
  }

  // Names the field by its own key, never by the key as written, which may
  // differ from it in letter case.
  void Mismatch(const char* jsonType, const Field& f) {
    if (typeErr) return;
    typeErr = base::NewError(std::string("json: cannot unmarshal ") + jsonType + " into field " +
                             std::string(f.key) + " of type " + KindName(f.kind));
  }

  Config& cfg_;
  jsontext::Text& text_;
  std::size_t depth_ = 0;  // containers open around the current event
  bool topObject_ = false;
  const Field* field_ = nullptr;
};

}  // namespace

base::Error Decode(std::string_view text, Config& cfg) {
  // The parser would skip a byte-order mark silently; the file format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return base::NewError(
        "json: invalid character U+FEFF (byte-order mark) at the start of the text");
  }
  jsontext::Text prepared(text);
  Reader reader(cfg, prepared);
  if (base::Error err = prepared.Parse(reader)) return err;
  if (reader.typeErr) return reader.typeErr;

  // The switches are decided by their exact keys: an absent one takes its
  // default, so an explicit false survives while a missing member means on.
  const Config d;
  if (!reader.hasClipboardMonitor) cfg.ClipboardMonitor = d.ClipboardMonitor;
  if (!reader.hasTypedCheck) cfg.TypedCheck = d.TypedCheck;
  if (!reader.hasSelectionCheck) cfg.SelectionCheck = d.SelectionCheck;
  return nullptr;
}

}  // namespace config::internal
