// Reading the JSON answers of the model providers and of the Corvex service
// into the few fields the clients use. The text goes through the event
// parser once; each value is stored, type-checked or skipped as it comes.
#include <limits>

#include "base/utf8.h"
#include "config/jsontext.h"
#include "llm/llm_internal.h"

namespace llm::jsonin {

namespace {

// Member names match a field when equal, or equal after case folding. The
// field names here are lower-case ASCII; besides ASCII letters, the Kelvin
// sign folds to k and the long s to s.
bool NameMatches(std::string_view key, std::string_view field) {
  if (key == field) return true;
  std::size_t i = 0, j = 0;
  while (i < key.size()) {
    auto d = base::DecodeRune(key, i);
    char32_t r = d.rune;
    i += d.size;
    if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
    if (r == 0x212A) r = 'k';
    if (r == 0x017F) r = 's';
    if (j >= field.size() || r != static_cast<unsigned char>(field[j])) return false;
    ++j;
  }
  return j == field.size();
}

using Field = Record::Field;
using Kind = Record::Field::Kind;

const char* KindName(Kind k) {
  switch (k) {
    case Kind::String: return "string";
    case Kind::Int64: return "int64";
    case Kind::Object: return "object";
    case Kind::Array: return "array";
  }
  return "?";
}

class Reader final : public config::jsontext::Reader {
 public:
  // With topArray, the text is that array field's value (top names it in
  // errors); else it is top's object.
  Reader(Record& top, config::jsontext::Text& text, const Field* topArray = nullptr)
      : top_(top), text_(text), topArray_(topArray) {}

  base::Error typeErr;  // the first value that did not fit its field

  bool null() override {
    // Null leaves every field unchanged; it still takes an array slot.
    Next();
    return true;
  }

  bool boolean(bool) override {
    Scalar("bool");
    return true;
  }

  // Number literals never reach an error text (they may be part of a
  // secret); only whether the value fits a 64-bit integer matters.
  bool number_integer(number_integer_t v) override {
    if (text_.TakeNumber()) return Number(0, false);
    return Number(v, true);
  }

  bool number_unsigned(number_unsigned_t v) override {
    if (text_.TakeNumber()) return Number(0, false);
    bool fits = v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return Number(static_cast<std::int64_t>(fits ? v : 0), fits);
  }

  bool number_float(number_float_t, const string_t&) override {
    (void)text_.TakeNumber();
    // A fraction, an exponent, or an integer beyond 64 bits: no int64.
    return Number(0, false);
  }

  bool string(string_t& v) override {
    if (skip_ > 0) return true;
    Target t = Next();
    if (t.field && t.field->kind == Kind::String) {
      *t.field->str = v;
    } else if (t.field || t.top || t.element) {
      Mismatch("string", t);
    }
    return true;
  }

  bool start_object(std::size_t) override {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Target t = Next();
    Record* rec = nullptr;
    if (t.top && topArray_) {
      Mismatch("object", t);
    } else if (t.top) {
      rec = &top_;
    } else if (t.field && t.field->kind == Kind::Object) {
      rec = t.field->inner;
      if (t.field->present) *t.field->present = true;
    } else if (t.element) {
      rec = t.element;
    } else if (t.field) {
      Mismatch("object", t);
    }
    if (!rec) {
      skip_ = 1;
      return true;
    }
    stack_.push_back(Frame{rec, nullptr, nullptr, 0});
    return true;
  }

  bool key(string_t& k) override {
    if (skip_ == 0 && !stack_.empty()) stack_.back().pending = stack_.back().rec->Lookup(k);
    return true;
  }

  bool end_object() override {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Target t = Next();
    const Field* array = t.top ? topArray_ : t.field;
    if (array && array->kind == Kind::Array) {
      stack_.push_back(Frame{nullptr, nullptr, array, 0});
      return true;
    }
    if (t.field || t.top || t.element) Mismatch("array", t);
    skip_ = 1;
    return true;
  }

  bool end_array() override {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    const Frame& f = stack_.back();
    if (f.array->count) *f.array->count = f.index;
    stack_.pop_back();
    return true;
  }

 private:
  struct Frame {
    Record* rec;           // an object being read into rec
    const Field* pending;  // its field named by the last key (null: none)
    const Field* array;    // or an array member being read
    std::size_t index;     // the array's next element
  };

  // Where the current value goes: the top record, a field, an array element
  // (a record), or nowhere (every pointer null).
  struct Target {
    bool top = false;
    const Field* field = nullptr;
    Record* element = nullptr;
    const Record* owner = nullptr;  // the record whose field or element it is
  };

  // Takes the target of the value that begins now.
  Target Next() {
    Target t;
    if (skip_ > 0) return t;
    if (stack_.empty()) {
      t.top = true;
      return t;
    }
    Frame& f = stack_.back();
    if (f.rec) {
      t.field = f.pending;
      t.owner = f.rec;
      f.pending = nullptr;
    } else {
      t.element = f.array->element ? f.array->element(f.index) : nullptr;
      t.owner = t.element;
      ++f.index;
    }
    return t;
  }

  void Scalar(const std::string& got) {
    if (skip_ > 0) return;
    Target t = Next();
    if (t.field || t.top || t.element) Mismatch(got, t);
  }

  bool Number(std::int64_t v, bool isInt) {
    if (skip_ > 0) return true;
    Target t = Next();
    if (t.field && t.field->kind == Kind::Int64 && isInt) {
      *t.field->i64 = v;
      if (t.field->present) *t.field->present = true;
    } else if (t.field || t.top || t.element) {
      Mismatch("number", t);
    }
    return true;
  }

  // Names the field and the record by the program's own names, never by the
  // member name as written, which may differ in letter case.
  void Mismatch(const std::string& got, const Target& t) {
    if (typeErr) return;
    if (t.field) {
      typeErr = base::NewError("json: cannot unmarshal " + got + " into field " + t.field->name + " of type " +
                               KindName(t.field->kind));
    } else {
      const Record& r = t.top ? top_ : *t.element;
      typeErr = base::NewError("json: cannot unmarshal " + got + " into a value of type " + r.Type());
    }
  }

  Record& top_;
  config::jsontext::Text& text_;
  const Field* topArray_;
  std::vector<Frame> stack_;
  std::size_t skip_ = 0;  // depth inside a container whose contents are not read
};

}  // namespace

Record& Record::Str(std::string_view name, std::string* out) {
  Field f{std::string(name), Kind::String};
  f.str = out;
  fields_.push_back(std::move(f));
  return *this;
}

Record& Record::Int64(std::string_view name, std::int64_t* out, bool* present) {
  Field f{std::string(name), Kind::Int64};
  f.i64 = out;
  f.present = present;
  fields_.push_back(std::move(f));
  return *this;
}

Record& Record::Object(std::string_view name, Record* inner, bool* present) {
  Field f{std::string(name), Kind::Object};
  f.inner = inner;
  f.present = present;
  fields_.push_back(std::move(f));
  return *this;
}

Record& Record::Array(std::string_view name, std::function<Record*(std::size_t)> element, std::size_t* count) {
  Field f{std::string(name), Kind::Array};
  f.element = std::move(element);
  f.count = count;
  fields_.push_back(std::move(f));
  return *this;
}

const Record::Field* Record::Lookup(std::string_view key) const {
  for (const Field& f : fields_) {
    if (f.name == key) return &f;
  }
  for (const Field& f : fields_) {
    if (NameMatches(key, f.name)) return &f;
  }
  return nullptr;
}

namespace {

base::Error Read(std::string_view text, Record& top, const Field* topArray) {
  config::jsontext::Text prepared(text);
  Reader reader(top, prepared, topArray);
  if (base::Error err = prepared.Parse(reader)) return err;
  return reader.typeErr;
}

}  // namespace

base::Error Decode(std::string_view text, Record& top) { return Read(text, top, nullptr); }

base::Error DecodeArray(std::string_view text, std::function<Record*(std::size_t)> element, std::size_t* count) {
  Record top("array");
  top.Array("", std::move(element), count);
  return Read(text, top, top.Lookup(""));
}

}  // namespace llm::jsonin
