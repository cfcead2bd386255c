// The PDF reader the host runs for pdf_text: the PDF arrives as standard base64 on standard input; the text
// of its first pages (at most 300, at most 40,000 UTF-16 code units) leaves as one JSON string and a line
// break on standard output. A PDF that cannot be read ends the program with a non-zero status and its
// reason on standard error: "This PDF couldn't be opened." or "This PDF is password-protected.".
// A separate process keeps a hostile PDF's crash out of the host and lets the host's time limit end it.
#include "pdf_text_rules.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr const char* kUnreadable = "This PDF couldn't be opened.";
constexpr const char* kLocked = "This PDF is password-protected.";
constexpr int kPageLimit = 300;

int refuse(const char* reason) {
  std::fprintf(stderr, "Error: %s\n", reason);
  return 1;
}

std::string read_all_input() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return text;
    }
  }
}

void quiet(const std::string&, void*) {}

}  // namespace

int read_pdf() {
  const auto pdf = pdfreader::decode_base64(read_all_input());
  if (!pdf || pdf->empty()) return refuse(kUnreadable);

  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf->data(), static_cast<int>(pdf->size())));
  if (!document) return refuse(kUnreadable);
  // Checked before any page is touched: the pages of a locked document must not be read.
  if (document->is_locked()) return refuse(kLocked);

  std::u16string text;
  const int pages = std::min(document->pages(), kPageLimit);
  for (int i = 0; i < pages && text.size() < pdfreader::kTextLimit; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const poppler::ustring raw = page->text(poppler::rectf(), poppler::page::raw_order_layout);
    pdfreader::append_page(text, std::u16string_view(reinterpret_cast<const char16_t*>(raw.data()), raw.size()));
  }
  const std::string out = pdfreader::json_string(pdfreader::cut(text, pdfreader::kTextLimit)) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int main() {
  poppler::set_debug_error_function(quiet, nullptr);
  try {
    return read_pdf();
  } catch (const std::bad_alloc&) {
    // The host bounds our memory; a PDF that needs more than that is one we cannot open.
    return refuse(kUnreadable);
  }
}
