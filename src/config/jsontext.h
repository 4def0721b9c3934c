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
// - Invalid UTF-8 bytes read as U+FFFD, and \u escapes of unpaired surrogates
//   as U+FFFD.
// The events come in document order and reading takes time linear in the
// size of the text.
//
// Error texts quote nothing of the input, which may hold an API key or a
// token: they are made from the kind of error and its place alone, never
// from the parser's message (which quotes the token it was reading, a whole
// number literal included). A syntax error reads
//
//   json: <kind> at byte <N> (line <L>, column <C>)
//
// with <kind> chosen by the parser's exception id: "syntax error" for a parse
// error (1xx), "number out of range" for a number it cannot hold (406; only a
// number in a run of number characters that is not one whole number gets
// that far), "invalid JSON" for any other. A raw NUL outside a string reads
//
//   json: invalid character U+0000 (NUL) at byte <N> (line <L>, column <C>)
//
// <N> counts the input's bytes from 1 and is the last byte the parser read
// when it stopped: the offending byte for a bad character (a bad escape, a
// control character in a string, a letter that starts no literal, the NUL),
// the last byte of a token that is out of place or of the number out of
// range, and one past the last byte when the text ends too soon. <L> counts
// line feeds before that byte, plus one; <C> is its place on that line in
// bytes, from 1. Places are those of the input as given, before invalid
// UTF-8 bytes were widened to U+FFFD.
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
  // Returns the syntax error (in the form above), or null; the events' own
  // findings are the reader's business.
  base::Error Parse(Reader& r);

  // Called once for every number event, in document order: true when that
  // number lay beyond the range of a double (the event then carried 0).
  bool TakeNumber();

 private:
  // The input's byte offset of offset p of the prepared text.
  std::size_t InputOffset(std::size_t p) const;
  // "at byte N (line L, column C)" for offset p of the prepared text.
  std::string Place(std::size_t p) const;

  std::string text_;
  std::vector<std::size_t> widened_;  // offsets of U+FFFD that stand for one invalid byte
  std::size_t nul_;                   // first NUL outside a string, or npos
  std::vector<std::size_t> big_;      // ordinals of the numbers beyond a double's range
  std::size_t nextBig_ = 0;
  std::size_t numbers_ = 0;  // number events seen
};

// The event handler base: keeps where and why the parser stopped. Readers
// override the value events.
class Reader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool binary(binary_t&) override { return true; }  // never produced by the JSON parser
  // Keeps the exception's id and the position only; the token and the
  // message are dropped unread.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) final;

 private:
  friend class Text;
  bool failed_ = false;
  int errId_ = 0;
  std::size_t errPosition_ = 0;  // bytes the parser had read, the offending one included
};

}  // namespace config::jsontext
