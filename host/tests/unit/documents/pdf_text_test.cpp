// The host side of pdf_text against stand-in reader programs.
#include "documents/pdf_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

namespace {

namespace fs = std::filesystem;
using morvo::documents::PdfReader;
using morvo::documents::extract_pdf_text;

class PdfTextHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's folder; the
    // removal below clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("pdf-text-host-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (auto name : {"good", "slow", "password", "broken", "crash", "badjson", "object", "hang", "early"}) {
      fs::create_symlink(std::string(MORVO_TEST_BINARY_DIR) + "/pdf_reader_standin", dir_ / (std::string("reader-") + name));
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static PdfReader reader(const std::string& name) {
    return PdfReader{(dir_ / ("reader-" + name)).string(), std::chrono::milliseconds(30000)};
  }
  // Builds the text expected from the "good" and "slow" readers: byte count, byte sum, then a
  // quote, a backslash and an accented letter that must survive JSON. "AB" gives "2 bytes, sum
  // 131" and that tail.
  static std::string good_answer(const std::string& input) {
    std::uint64_t sum = 0;
    for (unsigned char c : input) sum += c;
    return std::to_string(input.size()) + " bytes, sum " + std::to_string(sum) + ": \"q\" \\ \xC3\xA9";
  }

  static inline fs::path dir_;
};

TEST_F(PdfTextHost, MapsEachReaderOutcomeToItsAnswer) {
  struct Case {
    std::string reader;
    std::string input;
    bool ok;
    std::string answer;  // the text, or the start of the error
  };
  const std::string small = "JVBERi0xLjQK";
  // "absent" has no link in the folder, so starting it fails. The "early" input of 4 MiB is far
  // more than a pipe holds, so writing is still under way when the reader closes its end.
  const std::vector<Case> cases = {
      {"good", small, true, good_answer(small)},
      {"password", small, false, "This PDF is password-protected."},
      {"broken", small, false, "This PDF couldn't be opened."},
      {"crash", small, false, "This PDF couldn't be opened."},
      {"badjson", small, false, "[json.exception.parse_error.101]"},
      {"object", small, false, "[json.exception.type_error.302]"},
      // It closed its input before taking it all: the write failed.
      {"early", std::string(4 << 20, 'A'), false, "Broken pipe (os error 32)"},
      {"absent", small, false, "could not start PDF reader: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = extract_pdf_text(c.input, reader(c.reader));
    ASSERT_EQ(result.has_value(), c.ok) << c.reader << ": " << (result ? *result : result.error());
    const std::string& text = result ? *result : result.error();
    // The library's messages continue with details after the bracketed code, so these are compared
    // by their start and the fixed sentences in full.
    if (c.ok || c.answer.starts_with("[json")) {
      EXPECT_TRUE(text.starts_with(c.answer)) << c.reader << ": " << text;
    } else {
      EXPECT_EQ(text, c.answer) << c.reader;
    }
  }
}

TEST_F(PdfTextHost, KillsAReaderThatRunsTooLong) {
  auto slow = reader("hang");
  // Cuts the fixture's 30 seconds to 200 ms. The 10 second bound below leaves room for a loaded
  // machine and still shows that the reader was not waited out.
  slow.time_limit = std::chrono::milliseconds(200);
  const auto begun = std::chrono::steady_clock::now();
  const auto result = extract_pdf_text("JVBERi0xLjQK", slow);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "This PDF took too long to read.");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
}

TEST_F(PdfTextHost, PassesTheLargestInputWholeThroughThePipe) {
  std::string input(morvo::documents::kPdfBase64Limit, 'A');
  // Varies every seventh byte ('a' at 0, 'h' at 7, 'o' at 14), so that damage on the way tends to
  // change the sum as well as the length.
  for (std::size_t i = 0; i < input.size(); i += 7) input[i] = static_cast<char>('a' + i % 26);
  const auto result = extract_pdf_text(input, reader("good"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, good_answer(input));
}

TEST_F(PdfTextHost, TheSizeLimitsAreCheckedBeforeAnythingStarts) {
  // A reader that would hang makes any start visible as a 30 s wait or a different answer.
  ::setenv("MORVO_PDF_READER", reader("hang").program.c_str(), 1);
  const auto empty = morvo::pdf_text("");
  // One byte over the limit is refused, while the limit itself is accepted further down: the bound
  // is inclusive.
  const auto over = morvo::pdf_text(std::string(morvo::documents::kPdfBase64Limit + 1, 'A'));
  ::setenv("MORVO_PDF_READER", reader("good").program.c_str(), 1);
  const std::string largest(morvo::documents::kPdfBase64Limit, 'A');
  const auto at_limit = morvo::pdf_text(largest);
  ::unsetenv("MORVO_PDF_READER");

  // The checks come after the variable is unset, because a failed ASSERT leaves the test at once
  // and would keep the setting for later tests.
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "This PDF is empty or too large to read.");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "This PDF is empty or too large to read.");
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  EXPECT_EQ(*at_limit, good_answer(largest));
}

TEST_F(PdfTextHost, TwoCallsAtOnceAreAnsweredIndependently) {
  const std::string first(100000, 'Q');
  const std::string second(70000, 'R');
  // The async policy forces a thread for each call; by default both could be deferred to get() and
  // run one after the other. Different letters and lengths make swapped or mixed answers visible.
  auto one = std::async(std::launch::async, [&] { return extract_pdf_text(first, reader("slow")); });
  auto two = std::async(std::launch::async, [&] { return extract_pdf_text(second, reader("slow")); });
  const auto a = one.get();
  const auto b = two.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, good_answer(first));
  EXPECT_EQ(*b, good_answer(second));
}

TEST(PdfReaderLocation, ASettingNamesTheReaderElseItSitsNextToTheHost) {
  ::setenv("MORVO_PDF_READER", "/opt/readers/pdf", 1);
  EXPECT_EQ(morvo::documents::default_pdf_reader().program, "/opt/readers/pdf");
  ::unsetenv("MORVO_PDF_READER");
  // The running program here is the test binary, so the expected path is in its folder.
  const auto beside = fs::read_symlink("/proc/self/exe").parent_path() / "morvo-pdf-reader";
  EXPECT_EQ(morvo::documents::default_pdf_reader().program, beside.string());
  EXPECT_EQ(morvo::documents::default_pdf_reader().time_limit, std::chrono::seconds(30));
}

}  // namespace
