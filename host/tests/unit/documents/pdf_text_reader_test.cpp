// The PDF reader program on PDFs made here (and locked with qpdf), through the host side of pdf_text.
#include "documents/pdf_text.hpp"
#include "process/process_runner.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf_sample.hpp"

namespace {

namespace fs = std::filesystem;
using pdfsample::Page;

const morvo::documents::PdfReader kReader{std::string(MORVO_TEST_BINARY_DIR) + "/../morvo-pdf-reader",
                                          std::chrono::milliseconds(30000)};

std::string base64(const std::string& bytes) {
  auto encoded = morvo::process::run({.argv = {"base64", "-w0"}, .input = bytes});
  EXPECT_TRUE(encoded && encoded->succeeded());
  return encoded ? encoded->output : std::string();
}

morvo::Result<std::string> read_pdf(const std::vector<Page>& pages) {
  return morvo::documents::extract_pdf_text(base64(pdfsample::write_pdf(pages)), kReader);
}

// Encrypts a PDF with qpdf (AES-256) and answers the new file's bytes.
std::string encrypted(const std::string& pdf, const std::string& user, const std::string& owner) {
  const fs::path dir = fs::temp_directory_path() / ("pdf-reader-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain.pdf", std::ios::binary) << pdf;
  auto done = morvo::process::run({.argv = {"qpdf", "--encrypt", user, owner, "256", "--",
                                            (dir / "plain.pdf").string(), (dir / "locked.pdf").string()}});
  EXPECT_TRUE(done && done->succeeded()) << (done ? done->error_output : done.error());
  std::ifstream in(dir / "locked.pdf", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  fs::remove_all(dir);
  return bytes.str();
}

// Deflates `input` into `out` up to the given flush. After a full flush the compressor forgets what came
// before, so the bytes of one flushed block stand on their own and may be repeated.
void deflate_into(z_stream& stream, const std::string& input, int flush, std::string& out) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char buffer[1 << 16];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    ::deflate(&stream, flush);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
}

// A one-page PDF of a few megabytes whose content stream inflates to `inflated` bytes: one text string of
// that length.
std::string inflating_pdf(std::size_t inflated) {
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += "Ab Cd ";
  const std::string head = "BT /F1 1 Tf 10 400 Td (", tail = ") Tj ET\n";
  z_stream stream{};
  deflateInit(&stream, 9);
  std::string first, repeated, again, last;
  deflate_into(stream, head + block, Z_FULL_FLUSH, first);
  deflate_into(stream, block, Z_FULL_FLUSH, repeated);
  deflate_into(stream, block, Z_FULL_FLUSH, again);
  EXPECT_EQ(repeated, again);
  deflate_into(stream, tail, Z_FINISH, last);
  deflateEnd(&stream);

  const std::size_t blocks = inflated / block.size();
  const uLong block_sum = adler32(1, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  uLong sum = adler32(1, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  for (std::size_t i = 0; i < blocks; ++i) sum = adler32_combine(sum, block_sum, static_cast<z_off_t>(block.size()));
  sum = adler32(sum, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  std::string content = first;
  for (std::size_t i = 1; i < blocks; ++i) content += repeated;
  content += last.substr(0, last.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) content += static_cast<char>((sum >> shift) & 0xFF);

  return pdfsample::write_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " /Filter /FlateDecode >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A PDF just under the largest accepted size: 300 pages of text, each with an image of bytes that do not
// compress.
std::string largest_pdf() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  std::uint32_t noise = 12345;
  for (int page = 0; page < 300; ++page) {
    std::string image(34000, '\0');
    for (char& byte : image) {
      noise = noise * 1664525u + 1013904223u;
      byte = static_cast<char>(noise >> 24);
    }
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 100 /Height 340 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 34000 >>\nstream\n" + image + "\nendstream");
    const std::string content = "q 100 0 0 340 300 300 cm /Im0 Do Q BT /F1 9 Tf 40 800 Td (Page " +
                                std::to_string(page + 1) + ") Tj ET\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 3 0 R >> "
                      "/XObject << /Im0 " + std::to_string(objects.size()) + " 0 R >> >> /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 300 >>";
  return pdfsample::write_objects(objects);
}

TEST(PdfReader, TheMemoryBoundLetsTheLargestPdfThroughAndStopsOneThatInflatesToGigabytesInTime) {
  // The bound leaves room for what is accepted: the largest PDF reads whole.
  const std::string largest = base64(largest_pdf());
  ASSERT_GT(largest.size(), morvo::documents::kPdfBase64Limit - (std::size_t{1} << 20));
  ASSERT_LE(largest.size(), morvo::documents::kPdfBase64Limit);
  const auto whole = morvo::documents::extract_pdf_text(largest, kReader);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_TRUE(whole->starts_with("Page 1\n\nPage 2\n\n") && whole->ends_with("\n\nPage 300")) << whole->substr(0, 40);


  // The same construction at a readable size: the PDF is sound, only its size is hostile.
  const auto small = morvo::documents::extract_pdf_text(base64(inflating_pdf(std::size_t{2} << 20)), kReader);
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_TRUE(small->starts_with("Ab Cd Ab Cd")) << small->substr(0, 40);

  const std::string pdf = inflating_pdf(std::size_t{2} << 30);
  ASSERT_LT(pdf.size(), std::size_t{6} << 20);
  const auto text = morvo::documents::extract_pdf_text(base64(pdf), kReader);
  ASSERT_FALSE(text.has_value());
  // Not "took too long": the reader gave up at its bound, well before the time limit.
  EXPECT_EQ(text.error(), "This PDF couldn't be opened.");
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LE(static_cast<rlim_t>(children.ru_maxrss) * 1024, morvo::documents::kPdfReaderMemoryLimit);
}

TEST(PdfReader, JoinsPagesWithOneBlankLineAndKeepsQuotesBackslashesAndAccents) {
  const auto text = read_pdf({
      Page{{"He said \"h\xE9llo\" to Ren\xE9", "C:\\path\\file"}},
      Page{{}},
      Page{{"   ", ""}},
      Page{{"  third page  "}},
  });
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "He said \"h\xC3\xA9llo\" to Ren\xC3\xA9\nC:\\path\\file\n\nthird page");
}

TEST(PdfReader, APdfWithoutTextGivesEmptyText) {
  const auto text = read_pdf({Page{{}}, Page{{}}});
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "");
}

TEST(PdfReader, ReadsAtMostThreeHundredPages) {
  std::vector<Page> pages;
  for (int i = 1; i <= 305; ++i) pages.push_back(Page{{"Page " + std::to_string(i)}});
  const auto text = read_pdf(pages);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_TRUE(text->ends_with("\n\nPage 300")) << text->substr(text->size() - 40);
  EXPECT_EQ(text->find("Page 301"), std::string::npos);
  EXPECT_TRUE(text->starts_with("Page 1\n\nPage 2\n\n"));
}

TEST(PdfReader, CutsAtFortyThousandCodeUnitsWithoutSplittingACharacter) {
  // "B", then pages of 100 characters outside the BMP (200 code units each) after a blank line: the
  // 40,000th code unit is the first half of a pair, so the text ends one unit early, on the blank line.
  std::vector<Page> pages{Page{{"B"}, true}};
  for (int i = 0; i < 210; ++i) pages.push_back(Page{{std::string(100, 'A')}, true});
  const auto text = read_pdf(pages);
  ASSERT_TRUE(text.has_value()) << text.error();
  std::string emoji_line;
  for (int i = 0; i < 100; ++i) emoji_line += "\xF0\x9F\x98\x80";
  std::string expected = "B";
  for (int i = 0; i < 198; ++i) expected += "\n\n" + emoji_line;
  expected += "\n\n";
  EXPECT_EQ(text->size(), expected.size());
  EXPECT_TRUE(*text == expected);
}

TEST(PdfReader, RefusesALockedPdfAndReadsOneWithOnlyAnOwnerPassword) {
  const std::string pdf = pdfsample::write_pdf({Page{{"secret text"}}});
  const auto locked = morvo::documents::extract_pdf_text(base64(encrypted(pdf, "user-pw", "owner-pw")), kReader);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), "This PDF is password-protected.");

  const auto open = morvo::documents::extract_pdf_text(base64(encrypted(pdf, "", "owner-pw")), kReader);
  ASSERT_TRUE(open.has_value()) << open.error();
  EXPECT_EQ(*open, "secret text");
}

TEST(PdfReader, RefusesWhatIsNotStrictBase64OfAPdf) {
  const std::string good = base64(pdfsample::write_pdf({Page{{"text"}}}));
  ASSERT_TRUE(morvo::documents::extract_pdf_text(good, kReader).has_value());
  const std::vector<std::string> refused = {
      good.substr(0, 40) + "\n" + good.substr(40),  // a line break
      good.substr(0, good.size() - 1),              // not a whole number of groups
      "!" + good.substr(1),                         // outside the alphabet
      base64("plain words, not a PDF"),
      base64(pdfsample::write_pdf({Page{{"text"}}}).substr(0, 30)),  // a cut-off PDF
  };
  for (const auto& input : refused) {
    const auto result = morvo::documents::extract_pdf_text(input, kReader);
    ASSERT_FALSE(result.has_value()) << input.substr(0, 50);
    EXPECT_EQ(result.error(), "This PDF couldn't be opened.");
  }
}

}  // namespace
