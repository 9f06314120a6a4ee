// SPDX-License-Identifier: Apache-2.0
// The library's one whitespace test, shared by the box parsers, the trims,
// the stream skipper, the word wrappers and the word splitter.
#pragma once

namespace velk::detail {

// Space, \t, \n, \v, \f and \r, whatever the locale: no byte from 0x80 up
// and no NUL is whitespace.
constexpr bool isWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace velk::detail
