// What the program's JSON readers share: nlohmann-json's event (SAX) parser
// run over a text made ready for it, with the few things that parser gets
// wrong for these readers put right.
//
// - A raw NUL byte outside a string is an error (the parser would take it as
//   the end of the text and accept whatever follows).
// - A number beyond the range of a double is an error only where a reader
//   stores it: the parser would stop the whole text on it, so such a number is
//   handed to the events as 0 and the reader asks TakeNumber whether the
//   number it got was one of them.
// - Error texts give the position and the reason but quote nothing of the
//   input, which may hold an API key or a token.
// - Invalid UTF-8 bytes read as U+FFFD, and \u escapes of unpaired surrogates
//   as U+FFFD.
// The events come in document order and reading takes time linear in the
// size of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace config::jsontext {

class Reader;

// A text ready for the event parser.
class Text {
 public:
  explicit Text(std::string_view raw);

  // Parses the whole text as one JSON value, sending the events to r.
  // Returns the syntax error (with "json: " before the parser's message), or
  // null; the events' own findings are the reader's business.
  base::Error Parse(Reader& r);

  // Called once for every number event, in document order: true when that
  // number lay beyond the range of a double (the event then carried 0), with
  // its literal in *literal.
  bool TakeNumber(std::string* literal);

 private:
  std::string text_;
  std::size_t nul_;                                   // first NUL outside a string, or npos
  std::vector<std::pair<std::size_t, std::string>> big_;  // (number ordinal, literal)
  std::size_t nextBig_ = 0;
  std::size_t numbers_ = 0;  // number events seen
};

// The event handler base: keeps the parser's syntax error. Readers override
// the value events.
class Reader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool binary(binary_t&) override { return true; }  // never produced by the JSON parser
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) final;

 private:
  friend class Text;
  base::Error syntaxErr_;
  std::size_t errPosition_ = 0;
};

}  // namespace config::jsontext
