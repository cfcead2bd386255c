/*
 * Turns HTML into plain text from front to back, without building a tree. At each position
 * html_to_text deals with a tag, a character reference, white space or an ordinary character, and
 * appends to a single output string. The last character of that output decides whether a space or
 * line break is still wanted. Markup that forms no tag or known reference stays as text.
 */
#include "html_text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace morvo::scripting_host {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Expects the name in lower case, as html_to_text passes it.
bool is_block(const std::string& tag) {
  static const std::array<std::string_view, 22> blocks = {
      "div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol", "tr", "table", "blockquote",
      "pre", "section", "article", "header", "footer", "hr", "dt", "dd"};
  return std::find(blocks.begin(), blocks.end(), tag) != blocks.end();
}

void append_utf8(std::string& out, std::uint32_t code) {
  // Zero, surrogates and values past Unicode's end become U+FFFD, so a numeric reference can't put
  // invalid UTF-8 into the output.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), bytes)));
}

// Decodes the reference starting at html[i] ('&'); answers how many bytes it took, or 0 when it is not one.
std::size_t decode_reference(std::string_view html, std::size_t i, std::string& out) {
  const auto end = html.find(';', i);
  // The distance limit leaves a stray "&" as text when the next ";" is far off; "&#x10FFFF;" has a
  // distance of 9 and fits. On 0 nothing has been appended, so the caller writes the "&" itself.
  if (end == std::string_view::npos || end - i > 10) return 0;
  const std::string name = lower(html.substr(i + 1, end - i - 1));
  static const std::array<std::pair<std::string_view, std::string_view>, 6> named = {{
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};
  for (const auto& [key, value] : named) {
    if (name == key) {
      out += value;
      return end - i + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string digits = name.substr(hex ? 2 : 1);
  // Seven digits stay below 2^28 even in hex, so code can't overflow.
  if (digits.empty() || digits.size() > 7) return 0;
  std::uint32_t code = 0;
  for (char c : digits) {
    const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                      : -1;
    if (value < 0) return 0;
    // For "&#x41;" code goes from 4 to 4 * 16 + 1 = 65, "A".
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
  }
  append_utf8(out, code);
  return end - i + 1;
}

// Where the closing tag of `tag` starts, any case; without building a lowered copy of the rest each time.
std::size_t find_closing(std::string_view html, std::size_t from, const std::string& tag) {
  for (auto at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    // "</" was found at this place, so at + 2 is at most the size and substr can't throw; a
    // remainder shorter than the tag doesn't match.
    if (lower(html.substr(at + 2, tag.size())) == tag) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string out;
  auto drop_space = [&] {
    if (!out.empty() && out.back() == ' ') out.pop_back();
  };
  // Adds no break at the very start or after another break, so "</p></div><p>" gives one. A br
  // adds its break regardless, which keeps "<br><br>" as an empty line.
  auto end_line = [&] {
    drop_space();
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  std::size_t i = 0;
  // Once a search has run, npos means no ">" is left; i only moves forward, so that stays true and
  // no new search is made.
  std::size_t next_close = 0;
  bool searched = false;
  while (i < html.size()) {
    const char c = html[i];
    // Found once and reused, so a text full of "<" without ">" stays one pass.
    if (c == '<' && (!searched || (next_close != std::string_view::npos && next_close < i))) {
      next_close = html.find('>', i);
      searched = true;
    }
    // As in a browser, "<" starts a tag only before a letter, "/" or "!"; "1 < 2" is text.
    const char after = i + 1 < html.size() ? html[i + 1] : ' ';
    const bool opens = std::isalpha(static_cast<unsigned char>(after)) || after == '/' || after == '!';
    const auto close = c == '<' && opens ? next_close : std::string_view::npos;
    if (close != std::string_view::npos) {
      std::string_view inside = html.substr(i + 1, close - i - 1);
      const bool closing = !inside.empty() && inside[0] == '/';
      if (closing) inside.remove_prefix(1);
      std::size_t n = 0;
      while (n < inside.size() && std::isalnum(static_cast<unsigned char>(inside[n]))) ++n;
      const std::string tag = lower(inside.substr(0, n));
      // Moved past the tag first, because the search for the closing tag starts from i.
      i = close + 1;
      // Their content is never shown.
      if (!closing && (tag == "style" || tag == "script" || tag == "head" || tag == "title")) {
        const auto ends = find_closing(html, i, tag);
        // Stops at the closing tag, not after it, and the next round reads it like any other tag.
        // Without one, the rest of the text is dropped.
        i = ends == std::string_view::npos ? html.size() : ends;
        continue;
      }
      if (tag == "br") {
        drop_space();
        out += '\n';
      } else if (is_block(tag)) {
        end_line();
      }
      continue;
    }
    if (c == '&') {
      // The decoded character goes straight to the output and is not read again, so "&lt;b&gt;"
      // shows as "<b>" and starts no tag.
      const std::size_t taken = decode_reference(html, i, out);
      if (taken > 0) {
        i += taken;
        continue;
      }
    }
    // Source line breaks and runs of spaces render as one space.
    if (std::isspace(static_cast<unsigned char>(c))) {
      // No space is added at the start, after a break or after another space, so indentation in
      // the source leaves no trace.
      if (!out.empty() && out.back() != '\n' && out.back() != ' ') out += ' ';
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  const auto last = out.find_last_not_of(" \n");
  // Nothing but spaces and breaks gives npos, and the whole output is erased.
  out.erase(last == std::string::npos ? 0 : last + 1);
  return out;
}

}  // namespace morvo::scripting_host
