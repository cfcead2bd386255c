// The six scripts through our scripting host against real stores: the desktop calendar service on a
// private session bus, a Maildir inbox with a recording sendmail, and a notes folder. The test program
// runs itself again inside that session, with a home and data folders of its own, so the calendar service
// it starts sees only the calendar seeded here.
#include "native/native_tools.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvo::json;
using morvo::native::ScriptingHost;

// Set only for the inner run. Its presence tells main that the private session is already up, and
// its value is that session's root folder.
constexpr const char* kSessionVariable = "MORVO_NATIVE_SCRIPTS_HOME";

// The scripting host built with this project, one folder above the test binaries. The limit is
// long because a first calendar call may have to wait for the service to start.
ScriptingHost ours() {
  return ScriptingHost{(fs::path(MORVO_TEST_BINARY_DIR).parent_path() / "morvo-scripting-host").string(),
                       std::chrono::seconds(120)};
}

// Needs the session variable: without it getenv gives null, which a path can't be built from. main
// sees to it that tests run only with the variable set.
fs::path home() { return std::getenv(kSessionVariable); }

// The tool's answer as JSON, failing the test on an error.
json run_ok(const std::string& tool, const json& input) {
  const auto result = morvo::native::call_tool(tool, input, ours());
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
  // compile in a function that returns one.
  EXPECT_TRUE(result.has_value()) << tool << " " << input.dump() << ": " << (result ? "" : result.error());
  if (!result) return json();
  // The false turns parse exceptions off; bad text then gives a discarded value, which the next
  // line reports together with the text itself.
  const auto parsed = json::parse(*result, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << *result;
  return parsed;
}

// The mirror of run_ok: the error text of a call that must fail. A call that succeeds fails the
// test and gives an empty string, which then matches no expected message.
std::string run_error(const std::string& tool, const json& input) {
  const auto result = morvo::native::call_tool(tool, input, ours());
  EXPECT_FALSE(result.has_value()) << tool << " " << input.dump() << " answered " << (result ? *result : "");
  return result ? "" : result.error();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets both the access and the modification time to a whole second, which makes the order and the
// printed dates of notes predictable.
void set_modified(const fs::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One field of each row, in row order, so a single comparison checks which rows came back and how
// they were sorted.
std::vector<std::string> titles(const json& rows, const char* field = "title") {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[field].get<std::string>());
  return out;
}

// ---- Calendar ------------------------------------------------------------------------------------------

TEST(CalendarScripts, ListsTheNext7DaysByDefault) {
  // The seeded calendar has one event a day from now and another eight days from now; only the
  // first falls inside the default week.
  const json answer = run_ok("apple_calendar_list_events", json::object());
  EXPECT_EQ(titles(answer["events"]), std::vector<std::string>{"soon"});
  EXPECT_EQ(answer["count"], 1);
}

TEST(CalendarScripts, ListsWhatOverlapsARange) {
  struct Case {
    std::string name;
    json input;
    int count;
    std::vector<std::string> starts;  // of the events answered
  };
  // The first 25 of the 30 batch events, half an hour apart: i = 0 gives 01:00, i = 1 gives 01:30
  // and i = 24 gives 13:00.
  std::vector<std::string> first25;
  for (int i = 0; i < 25; ++i) {
    char text[40];
    std::snprintf(text, sizeof text, "2030-03-04T%02d:%02d:00.000Z", 1 + i / 2, i % 2 * 30);
    first25.push_back(text);
  }
  // The session runs in New York time, five hours behind UTC on these winter dates. The standup at
  // 09:00 there is 14:00Z, and the all-day event begins at 05:00Z. The count tells how many events
  // matched, which can be more than the 25 that are listed.
  const std::vector<Case> cases = {
      {"thirty matches: all counted, 25 answered by start", {{"start", "2030-03-04T00:00:00Z"}, {"end", "2030-03-05T00:00:00Z"}, {"query", "batch"}},
       30, first25},
      {"a weekly event once per week", {{"start", "2030-01-01"}, {"end", "2030-01-29"}, {"query", "standup"}}, 4,
       {"2030-01-07T14:00:00.000Z", "2030-01-14T14:00:00.000Z", "2030-01-21T14:00:00.000Z", "2030-01-28T14:00:00.000Z"}},
      {"a query in capitals finds small letters", {{"start", "2030-01-13"}, {"end", "2030-01-15"}, {"query", "STANDUP"}}, 1,
       {"2030-01-14T14:00:00.000Z"}},
      {"an all-day event from local midnight", {{"start", "2030-02-15"}, {"end", "2030-02-16"}}, 1,
       {"2030-02-15T05:00:00.000Z"}},
      {"nothing in an empty range", {{"start", "2030-02-20T00:00:00Z"}, {"end", "2030-02-21T00:00:00Z"}}, 0, {}},
  };
  for (const auto& c : cases) {
    const json answer = run_ok("apple_calendar_list_events", c.input);
    EXPECT_EQ(answer["count"], c.count) << c.name;
    EXPECT_EQ(titles(answer["events"], "start"), c.starts) << c.name;
  }

  // An all-day event ends at the midnight after its last day, and a missing location comes back as
  // an empty string.
  const json holiday = run_ok("apple_calendar_list_events", {{"start", "2030-02-15"}, {"end", "2030-02-16"}});
  EXPECT_EQ(holiday["events"][0],
            json::parse(R"({"title":"holiday","start":"2030-02-15T05:00:00.000Z","end":"2030-02-16T05:00:00.000Z",)"
                        R"("allDay":true,"location":"","calendar":"Personal"})"));
  // Location and the all-day flag of a repeated event are read from one of its later occurrences,
  // not from the first.
  const json weekly = run_ok("apple_calendar_list_events", {{"start", "2030-01-14"}, {"end", "2030-01-15"}});
  EXPECT_EQ(weekly["events"][0]["location"], "Room 4");
  EXPECT_EQ(weekly["events"][0]["allDay"], false);
}

TEST(CalendarScripts, CreatesEventsThatTheServiceHandsBack) {
  struct Case {
    json input;
    json answer;
    json read_back;  // the event as a later, separate client lists it
  };
  // The first two leave out the end: an all-day event then lasts one day, the 16th to the 17th,
  // and a timed one lasts an hour, 20:00Z to 21:00Z. A time without a zone is local, so 15:00
  // becomes 20:00Z.
  const std::vector<Case> cases = {
      {{{"title", "Trip"}, {"start", "2026-11-16"}, {"all_day", true}},
       {{"created", true}, {"title", "Trip"}, {"start", "2026-11-16T05:00:00.000Z"}, {"end", "2026-11-17T05:00:00.000Z"},
        {"calendar", "Personal"}},
       {{"title", "Trip"}, {"start", "2026-11-16T05:00:00.000Z"}, {"end", "2026-11-17T05:00:00.000Z"}, {"allDay", true},
        {"location", ""}, {"calendar", "Personal"}}},
      {{{"title", "Dentist"}, {"start", "2026-11-18T15:00:00"}, {"location", "Main St"}, {"notes", "bring the card"}},
       {{"created", true}, {"title", "Dentist"}, {"start", "2026-11-18T20:00:00.000Z"}, {"end", "2026-11-18T21:00:00.000Z"},
        {"calendar", "Personal"}},
       {{"title", "Dentist"}, {"start", "2026-11-18T20:00:00.000Z"}, {"end", "2026-11-18T21:00:00.000Z"},
        {"allDay", false}, {"location", "Main St"}, {"calendar", "Personal"}}},
      // The calendar keeps whole seconds, and the answer says so.
      {{{"title", "Standup"}, {"start", "2026-11-19T14:00:00.123Z"}, {"end", "2026-11-19T14:30:00.987Z"}},
       {{"created", true}, {"title", "Standup"}, {"start", "2026-11-19T14:00:00.000Z"}, {"end", "2026-11-19T14:30:00.000Z"},
        {"calendar", "Personal"}},
       {{"title", "Standup"}, {"start", "2026-11-19T14:00:00.000Z"}, {"end", "2026-11-19T14:30:00.000Z"},
        {"allDay", false}, {"location", ""}, {"calendar", "Personal"}}},
  };
  // All events are created before any is read back, so each lookup also has to pick its own event
  // out from the others.
  for (const auto& c : cases) EXPECT_EQ(run_ok("apple_calendar_create_event", c.input), c.answer) << c.input.dump();
  for (const auto& c : cases) {
    // The range keeps the seeded weekly standup, which starts in 2030, from matching the title
    // Standup as well.
    const json listed = run_ok("apple_calendar_list_events",
                               {{"start", "2026-11-15"}, {"end", "2026-11-20"}, {"query", c.input["title"]}});
    ASSERT_EQ(listed["count"], 1) << listed.dump();
    EXPECT_EQ(listed["events"][0], c.read_back);
  }
}

TEST(CalendarScripts, RefusesDatesItCannotReadAndEndsBeforeStarts) {
  // A missing start gives the same message as an unreadable one. Month 13 shows that a date of the
  // right shape is still checked for its value.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"title", "x"}}, "start is not a valid date"},
      {{{"title", "x"}, {"start", "tomorrow"}}, "start is not a valid date"},
      {{{"title", "x"}, {"start", "2026-11-16"}, {"end", "2026-13-01"}}, "end is not a valid date"},
      {{{"title", "Backwards"}, {"start", "2026-11-17T10:00:00"}, {"end", "2026-11-17T09:00:00"}}, "end is before start"},
  };
  for (const auto& [input, message] : cases) {
    // The script's own message arrives wrapped in the scripting host's form, with the error number
    // at the end.
    EXPECT_EQ(run_error("apple_calendar_create_event", input), "execution error: Error: " + message + " (-2700)");
  }
  // The range covers both times of the refused event, so a count of 0 means it wasn't stored in
  // spite of the error.
  const json backwards = run_ok("apple_calendar_list_events", {{"start", "2026-11-16"}, {"end", "2026-11-18"}, {"query", "Backwards"}});
  EXPECT_EQ(backwards["count"], 0) << backwards.dump();
}

// The error every store operation gives for a text holding a NUL, which C interfaces would cut short.
std::string nul_refusal(const std::string& op) {
  return "execution error: Error: the store operation " + op + " was given a text holding a NUL character, which no text may hold (-2700)";
}

// The length is given because a string built from "\0" alone would stop at the NUL and be empty.
const std::string kNul("\0", 1);

TEST(CalendarScripts, RefusesTextsHoldingANulAndStoresNothing) {
  const json good = {{"title", "NulCheck"}, {"start", "2026-11-19T09:00:00"}, {"location", "here"}, {"notes", "n"}};
  // Spoils one field at a time and leaves the others good, so each refusal can only come from the
  // field named in the failure text.
  for (const char* field : {"title", "location", "notes"}) {
    json input = good;
    input[field] = "before" + kNul + "after";
    EXPECT_EQ(run_error("apple_calendar_create_event", input), nul_refusal("calendar.createEvent")) << field;
  }
  // Finds an event stored with its title whole, which would happen if only a bad location or notes
  // were let through.
  const json listed = run_ok("apple_calendar_list_events", {{"start", "2026-11-18"}, {"end", "2026-11-21"}, {"query", "NulCheck"}});
  EXPECT_EQ(listed["count"], 0) << listed.dump();
  // Finds an event whose title was cut at the NUL, since "before" is all that would be left of it.
  const json before = run_ok("apple_calendar_list_events", {{"start", "2026-11-18"}, {"end", "2026-11-21"}, {"query", "before"}});
  EXPECT_EQ(before["count"], 0) << before.dump();
}

TEST(CalendarScripts, SaysSoWhenTheCalendarServiceIsMissing) {
  // Copied into a string before the variable changes, because setenv may make the pointer from
  // getenv invalid. The address is put back after the call for the calendar tests that follow.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home() / "no-bus").string()).c_str(), 1);
  const std::string error = run_error("apple_calendar_list_events", json::object());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_TRUE(error.starts_with(
      "execution error: Error: The desktop calendar service (evolution-data-server) is not available"))
      << error;
}

// ---- Mail ----------------------------------------------------------------------------------------------

class MailScripts : public ::testing::Test {
 protected:
  // Gives each test its own inbox and its own sendmail, named after the test, so no test sees
  // another's mail or finds a message that another one sent.
  void SetUp() override {
    maildir_ = home() / ("Maildir-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // In a Maildir the letters after ":2," in a file name are flags, and S means seen, so this
    // message counts as read.
    write_file(maildir_ / "cur" / "1000.a:2,S",
               "From: Ada Lovelace <ada@example.org>\nSubject: Quarterly report\n"
               "Date: Wed, 02 Jan 2030 10:00:00 -0500\n\nNumbers are up.\n");
    // Mail in new has no flags yet and so is unread. The subject and the body are both encoded,
    // each in its own way, and have to be decoded before they can be searched or shown.
    write_file(maildir_ / "new" / "1001.b",
               "From: bob@example.org\nSubject: =?utf-8?q?Caf=C3=A9_plans?=\n"
               "Date: Thu, 03 Jan 2030 10:00:00 -0500\nContent-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: quoted-printable\n\nMeet at the caf=C3=A9.\n");
    // Has no S flag, so it's unread although it lies in cur. It offers the text as plain and as
    // HTML, with different words so that the preview tells which part was used.
    write_file(maildir_ / "cur" / "1002.c:2,",
               "From: Cy <cy@example.org>\nSubject: Both kinds\nDate: Fri, 04 Jan 2030 10:00:00 -0500\n"
               "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"xx\"\n\n"
               "--xx\nContent-Type: text/plain; charset=utf-8\n\nThe plain text.\n"
               "--xx\nContent-Type: text/html; charset=utf-8\n\n<p>The <b>HTML</b> text.</p>\n--xx--\n");
    // HTML only, with a style block whose rules must not show up in the preview.
    write_file(maildir_ / "cur" / "1003.d:2,S",
               "From: News <news@example.org>\nSubject: Weekly\nDate: Tue, 01 Jan 2030 10:00:00 -0500\n"
               "Content-Type: text/html; charset=utf-8\n\n"
               "<html><head><style>p { color: red }</style></head><body><p>Fish &amp; chips</p><p>Tonight</p></body></html>\n");
    // A file whose name starts with a dot isn't a message; the search test counts four messages,
    // not five.
    write_file(maildir_ / "cur" / ".hidden", "From: x\n\nnot mail\n");
    ::setenv("MORVO_MAILDIR", maildir_.c_str(), 1);

    sent_ = home() / ("sent-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(sent_);
    // Stands in for sendmail: it writes its arguments one per line to one file and its input to
    // another. A test can then read exactly what was handed over, and no message file means that
    // nothing was sent.
    write_file(sent_ / "sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (sent_ / "args").string() +
                                       "'\ncat > '" + (sent_ / "message").string() + "'\nexit 0\n");
    // Reads all its input before it fails, so the caller sees the exit status and the text on
    // stderr and not a broken pipe.
    write_file(sent_ / "failing", "#!/bin/sh\ncat > /dev/null\necho 'queue is full' >&2\nexit 75\n");
    // The scripts are started as programs, which needs the execute permission that a newly written
    // file lacks.
    fs::permissions(sent_ / "sendmail", fs::perms::owner_all);
    fs::permissions(sent_ / "failing", fs::perms::owner_all);
    ::setenv("MORVO_SENDMAIL", (sent_ / "sendmail").c_str(), 1);
  }

  fs::path maildir_;
  fs::path sent_;
};

TEST_F(MailScripts, SearchesTheInboxNewestFirst) {
  const json all = run_ok("apple_mail_search", json::object());
  EXPECT_EQ(all["count"], 4);
  // The order follows the Date headers and not the file names: 1002, 1001, 1000, 1003. 10:00 at
  // -0500 is shown as 15:00Z. The plain part wins over the HTML one, and HTML by itself becomes
  // text, with the entity decoded and a line break between the paragraphs.
  EXPECT_EQ(all["messages"], json::parse(R"([
    {"from":"Cy <cy@example.org>","subject":"Both kinds","date":"2030-01-04T15:00:00.000Z","read":false,
     "preview":"The plain text."},
    {"from":"bob@example.org","subject":"Café plans","date":"2030-01-03T15:00:00.000Z","read":false,
     "preview":"Meet at the café.\n"},
    {"from":"Ada Lovelace <ada@example.org>","subject":"Quarterly report","date":"2030-01-02T15:00:00.000Z",
     "read":true,"preview":"Numbers are up.\n"},
    {"from":"News <news@example.org>","subject":"Weekly","date":"2030-01-01T15:00:00.000Z","read":true,
     "preview":"Fish & chips\nTonight"}])"));

  // CAFÉ shows that case is ignored beyond ASCII and that the decoded subject is searched. The
  // spaces around ada are trimmed, as no header has a space before Ada. With a limit of 1 two
  // unread messages match, yet only the newest is listed.
  const std::vector<std::pair<json, std::vector<std::string>>> cases = {
      {{{"query", "CAFÉ"}}, {"Café plans"}},
      {{{"query", " ada "}}, {"Quarterly report"}},
      {{{"unread_only", true}}, {"Both kinds", "Café plans"}},
      {{{"query", "example.org"}, {"unread_only", true}, {"limit", 1}}, {"Both kinds"}},
      {{{"query", "nobody"}}, {}},
  };
  for (const auto& [input, subjects] : cases) {
    const json answer = run_ok("apple_mail_search", input);
    EXPECT_EQ(titles(answer["messages"], "subject"), subjects) << input.dump();
    // Here the count is the number of messages returned, unlike the calendar's, which also counts
    // matches that aren't listed.
    EXPECT_EQ(answer["count"], subjects.size()) << input.dump();
  }
}

TEST_F(MailScripts, HandsTheMessageToSendmail) {
  const json input = {{"to", {"a@example.org", "Bea <b@example.org>"}}, {"cc", {"c@example.org"}},
                      {"subject", "Plans"}, {"body", "Line one\n.\nLine three"}};
  EXPECT_EQ(run_ok("apple_mail_send", input),
            (json{{"sent", true}, {"to", input["to"]}, {"subject", "Plans"}}));
  // With -t sendmail takes the recipients from the headers, so no address is on the command line.
  // With -oi a line holding a single dot doesn't end the message.
  EXPECT_EQ(read_file(sent_ / "args"), "-t\n-oi\n");
  const std::string message = read_file(sent_ / "message");
  for (const std::string header : {"To: a@example.org, Bea <b@example.org>\n", "Cc: c@example.org\n", "Subject: Plans\n",
                                   "Date: ", "Message-Id: <", "Content-Type: text/plain"}) {
    EXPECT_NE(message.find(header), std::string::npos) << header << " missing from\n" << message;
  }
  // The blank line divides the headers from the body. The lone dot arrives as written, and the
  // last line, which had no line break, gets one.
  EXPECT_TRUE(message.ends_with("\n\nLine one\n.\nLine three\n")) << message;
}

TEST_F(MailScripts, SendsNothingWhenItCannot) {
  struct Case {
    std::string name;
    json input;
    std::string sendmail;
    std::string error;  // what the answer holds
  };
  const json good = {{"to", {"a@example.org"}}, {"subject", "s"}, {"body", "b"}};
  // A copy of the good message with one field replaced, so each case is wrong in one way only.
  auto with = [&](const char* key, json value) {
    json input = good;
    input[key] = std::move(value);
    return input;
  };
  // A line break in a header value would start a header of its own, here a Bcc, and sendmail reads
  // its recipients from the headers. That is why such values are refused in the subject and in the
  // addresses alike. A recipient given as a bare string, not in a list, counts as none.
  const std::vector<Case> cases = {
      {"an empty list", with("to", json::array()), "sendmail", "execution error: Error: no recipients (-2700)"},
      {"no list", with("to", "a@example.org"), "sendmail", "execution error: Error: no recipients (-2700)"},
      {"a line break in the subject", with("subject", "Hi\nBcc: eve@example.org"), "sendmail", "line break"},
      {"a line break in an address", with("cc", {"c@example.org\r\nBcc: eve@example.org"}), "sendmail", "line break"},
      {"a failing sendmail", good, "failing", "exited with status 75: queue is full"},
      {"no sendmail", good, "absent", "Sending needs a mail transfer agent that provides sendmail."},
  };
  for (const auto& c : cases) {
    ::setenv("MORVO_SENDMAIL", (sent_ / c.sendmail).c_str(), 1);
    const std::string error = run_error("apple_mail_send", c.input);
    // Looks for a part of the message only, as some of the expected texts are just the words that
    // matter.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(fs::exists(sent_ / "message")) << c.name;
  }
}

TEST_F(MailScripts, RefusesTextsHoldingANulAndSendsNothing) {
  const json good = {{"to", {"a@example.org"}}, {"cc", {"c@example.org"}}, {"subject", "s"}, {"body", "b"}};
  // One case for each text that goes into a message, with the NUL in the middle, at the end, or as
  // the whole text.
  const std::vector<std::pair<const char*, json>> cases = {
      {"to", {"a" + kNul + "b@example.org"}}, {"cc", {"c@example.org" + kNul}}, {"subject", "before" + kNul + "after"}, {"body", kNul}};
  for (const auto& [field, value] : cases) {
    json input = good;
    input[field] = value;
    // The same refusal for every field names the operation, not the field, so the check covers the
    // whole message before sendmail runs.
    EXPECT_EQ(run_error("apple_mail_send", input), nul_refusal("mail.send")) << field;
    EXPECT_FALSE(fs::exists(sent_ / "message")) << field;
  }
}

// ---- Notes ---------------------------------------------------------------------------------------------

class NotesScripts : public ::testing::Test {
 protected:
  // Four notes in three formats, two of them in a subfolder, beside a hidden file and a picture
  // that must not count as notes.
  void SetUp() override {
    notes_ = home() / ("Notes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    write_file(notes_ / "Groceries.md", "milk, eggs");
    write_file(notes_ / "Trip.txt", "Pack the TENT");
    write_file(notes_ / "Work" / "Plan.html", "<div><h1>Plan</h1></div><div>Ship &lt;it&gt;</div>");
    // The first < isn't the start of a tag and has to stay in the text. The entities become & and
    // €, while the comment and the style block are dropped, leaving 1 < 2 &€5.
    write_file(notes_ / "Work" / "Sums.html", "<p>1 < 2 &amp;&#x20AC;5</p><!-- left out --><style>p {}</style>");
    write_file(notes_ / ".secret.md", "hidden");
    write_file(notes_ / "photo.png", "not a note");
    // Set after all the writing, since a write would move the time to now. Newest first the notes
    // are Plan, Trip, Groceries and Sums, which is neither the order written nor that of the
    // names.
    set_modified(notes_ / "Groceries.md", 1893456000);        // 2030-01-01
    set_modified(notes_ / "Trip.txt", 1893542400);            // 2030-01-02
    set_modified(notes_ / "Work" / "Plan.html", 1893628800);  // 2030-01-03
    set_modified(notes_ / "Work" / "Sums.html", 1893369600);  // 2029-12-31
    ::setenv("MORVO_NOTES_DIR", notes_.c_str(), 1);
  }

  // Regular files at any depth, relative to the folder. They are sorted because directory order is
  // unspecified, while set_difference needs sorted input and the comparisons need a fixed order.
  std::vector<fs::path> files_under(const fs::path& dir) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), dir));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path notes_;
};

TEST_F(NotesScripts, SearchesNamesAndTextNewestFirst) {
  // An empty query matches every note. Titles are the file names without their extensions, and
  // notes in subfolders are found as well.
  EXPECT_EQ(run_ok("apple_notes_search", {{"query", ""}}), json::parse(R"({"count":4,"notes":[
    {"title":"Plan","modified":"2030-01-03T00:00:00.000Z","preview":"Plan\nShip <it>"},
    {"title":"Trip","modified":"2030-01-02T00:00:00.000Z","preview":"Pack the TENT"},
    {"title":"Groceries","modified":"2030-01-01T00:00:00.000Z","preview":"milk, eggs"},
    {"title":"Sums","modified":"2029-12-31T00:00:00.000Z","preview":"1 < 2 &€5"}]})"));
  // Plain text and HTML are searched without regard to case. <it> is found only in the decoded
  // text, as the file holds &lt;it&gt;, and the word in the hidden file finds nothing.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"tent", {"Trip"}}, {"PLAN", {"Plan"}}, {"<it>", {"Plan"}}, {"hidden", {}}};
  for (const auto& [query, found] : cases) {
    EXPECT_EQ(titles(run_ok("apple_notes_search", {{"query", query}})["notes"]), found) << query;
  }
}

TEST_F(NotesScripts, KeepsEveryLimitBetween1And10) {
  // Twelve matches, more than the highest limit of 10, so the limit alone decides how many come
  // back.
  for (int i = 0; i < 12; ++i) write_file(notes_ / ("n" + std::to_string(i) + ".txt"), "numbered");
  // Without a usable limit, be it absent, zero, negative or a word, five notes come back. Above
  // the range 25 is brought down to 10, and the fraction 3.7 is cut to 3.
  const std::vector<std::pair<json, int>> cases = {
      {json(), 5}, {0, 5}, {-2, 5}, {"many", 5}, {25, 10}, {3.7, 3}, {1, 1}};
  for (const auto& [limit, count] : cases) {
    json input = {{"query", "numbered"}};
    if (!limit.is_null()) input["limit"] = limit;
    const json answer = run_ok("apple_notes_search", input);
    EXPECT_EQ(answer["count"], count) << limit.dump();
    EXPECT_EQ(answer["notes"].size(), static_cast<std::size_t>(count)) << limit.dump();
  }
}

TEST_F(NotesScripts, CreatesNotesAsFilesThatStayInTheFolder) {
  struct Case {
    json input;
    std::string folder;  // answered
    fs::path file;       // made, relative to the notes folder
    std::string body;
  };
  // The order matters for the last two: Same.html must exist before the second note becomes Same
  // 2.html. An unknown folder falls back to the default one. In ../../x the slashes turn into
  // dashes and the leading dots go, giving -..-x.html, while the heading keeps the title as typed.
  // An empty line in the body becomes a div with a line break.
  const std::vector<Case> cases = {
      {{{"title", "a < b & c"}, {"body", "one & <two>\n\nthree"}, {"folder", "Work"}}, "Work", "Work/a < b & c.html",
       "<div><h1>a &lt; b &amp; c</h1></div><div>one &amp; &lt;two&gt;</div><div><br></div><div>three</div>"},
      {{{"title", "Elsewhere"}, {"body", "x"}, {"folder", "Nope"}}, "default", "Elsewhere.html",
       "<div><h1>Elsewhere</h1></div><div>x</div>"},
      {{{"title", "../../x"}, {"body", "y"}}, "default", "-..-x.html", "<div><h1>../../x</h1></div><div>y</div>"},
      {{{"title", "Same"}, {"body", "first"}}, "default", "Same.html", "<div><h1>Same</h1></div><div>first</div>"},
      {{{"title", "Same"}, {"body", "second"}}, "default", "Same 2.html", "<div><h1>Same</h1></div><div>second</div>"},
  };
  // Lists the whole home and not only the notes folder, so that a file put beside the folder shows
  // up too.
  const auto before = files_under(home());
  for (const auto& c : cases) {
    EXPECT_EQ(run_ok("apple_notes_create", c.input),
              (json{{"created", true}, {"title", c.input["title"]}, {"folder", c.folder}}));
    EXPECT_EQ(read_file(notes_ / c.file), c.body) << c.file;
  }
  // Nothing appeared anywhere but the notes folder.
  auto after = files_under(home());
  std::vector<fs::path> added;
  // Both lists come sorted from files_under, as set_difference requires; what remains are the
  // files that are new since the first listing.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::vector<fs::path> expected;
  for (const auto& c : cases) expected.push_back(fs::relative(notes_ / c.file, home()));
  std::sort(expected.begin(), expected.end());
  // Equal in both directions: no extra file anywhere in the home, and none of the expected ones
  // missing.
  EXPECT_EQ(added, expected);
}

TEST_F(NotesScripts, RefusesTextsHoldingANulAndWritesNothing) {
  const auto before = files_under(notes_);
  // One bad title and one bad body, the second aimed at a subfolder, so both the folder's top
  // level and Work are tried.
  const std::vector<json> cases = {
      {{"title", "before" + kNul + "after"}, {"body", "x"}},
      {{"title", "t"}, {"body", "one" + kNul + "two"}, {"folder", "Work"}},
  };
  for (const auto& input : cases) {
    EXPECT_EQ(run_error("apple_notes_create", input), nul_refusal("notes.createNote")) << input.dump();
  }
  // The listing is recursive, so a note cut short at the NUL, such as before.html, would show up
  // as a difference.
  EXPECT_EQ(files_under(notes_), before);
}

// ---- The object model's edge ---------------------------------------------------------------------------

TEST(ScriptingHost, RefusesCallsTheObjectModelDoesNotHave) {
  // Two kinds of gap: a known application without the member asked for, and an application that
  // isn't known at all. Each has to give a message that names what is missing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"function run(argv) { return Application(\"Notes\").accounts(); }",
       "execution error: Error: Application(\"Notes\").accounts is not supported by this scripting host (-2700)"},
      {"function run(argv) { return Application(\"Reminders\").lists(); }",
       "execution error: Error: Application(\"Reminders\") is not supported by this scripting host (-2700)"},
  };
  for (const auto& [script, error] : cases) {
    // Hands the script text over directly, as these calls aren't made by any of the six tools.
    const auto result = morvo::native::run_osascript(script, json::object(), ours());
    ASSERT_FALSE(result.has_value()) << script << " answered " << *result;
    EXPECT_EQ(result.error(), error);
  }
}

// ---- The private session -------------------------------------------------------------------------------

std::string ics_time(std::time_t seconds) {
  char text[32];
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// One event block. The lines passed in must each end with CRLF, because END:VEVENT is joined on
// directly.
std::string vevent(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20300101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// The calendar the service finds when it starts: written before it runs, never beside it.
std::string seeded_calendar() {
  // The first two events are placed relative to now, since the default listing starts from the
  // present: 86400 seconds is a day, so soon lasts from 24 to 25 hours ahead and later starts
  // after 8 days. The others have fixed dates that the tests can name.
  const std::time_t now = std::time(nullptr);
  std::string events;
  events += vevent("soon", "DTSTART:" + ics_time(now + 86400) + "\r\nDTEND:" + ics_time(now + 90000) + "\r\nSUMMARY:soon\r\n");
  events += vevent("later", "DTSTART:" + ics_time(now + 8 * 86400) + "\r\nDTEND:" + ics_time(now + 8 * 86400 + 3600) +
                                "\r\nSUMMARY:later\r\n");
  // Stored in New York time and repeated each Monday until the end of February; the last one falls
  // on 25 February.
  events += vevent("weekly",
                   "DTSTART;TZID=America/New_York:20300107T090000\r\nDTEND;TZID=America/New_York:20300107T100000\r\n"
                   "RRULE:FREQ=WEEKLY;UNTIL=20300301T000000Z\r\nSUMMARY:standup\r\nLOCATION:Room 4\r\n");
  // The end date is exclusive, so this is a single day, the 15th.
  events += vevent("holiday", "DTSTART;VALUE=DATE:20300215\r\nDTEND;VALUE=DATE:20300216\r\nSUMMARY:holiday\r\n");
  // Thirty on one day, written out of order: 01:00Z, 01:30Z ... 15:30Z.
  for (int i = 29; i >= 0; --i) {
    char start[32], end[32];
    std::snprintf(start, sizeof start, "20300304T%02d%02d00Z", 1 + i / 2, i % 2 * 30);
    std::snprintf(end, sizeof end, "20300304T%02d%02d00Z", 1 + i / 2, i % 2 * 30 + 15);
    events += vevent("batch-" + std::to_string(i),
                     std::string("DTSTART:") + start + "\r\nDTEND:" + end + "\r\nSUMMARY:Batch " + std::to_string(i) + "\r\n");
  }
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Morvo tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Runs this program again under its own session bus, with a home and data folders of its own, inside a
// time limit; answers its exit status.
int run_in_private_session(const std::vector<std::string>& args) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char pattern[] = "/tmp/native-scripts-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  for (const char* dir : {"data", "config", "cache"}) fs::create_directories(root / dir);
  fs::create_directories(root / "run");
  // The runtime folder has to belong to its user alone; the XDG rules ask for exactly these
  // permissions.
  fs::permissions(root / "run", fs::perms::owner_all);
  write_file(root / "data" / "evolution" / "calendar" / "system" / "calendar.ics", seeded_calendar());

  ::setenv(kSessionVariable, root.c_str(), 1);
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("TZ", "America/New_York", 1);

  // After 500 seconds timeout ends the session, and ten seconds later it kills whatever is left.
  // dbus-run-session starts a new bus, runs the program on it and takes the bus down when the
  // program ends.
  std::vector<std::string> command = {"timeout", "-k", "10", "500", "dbus-run-session", "--"};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings held by command, so it must not change from here until
  // execvp. The null at the end is how execvp finds the end of the list.
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child inherits the variables set above, which is how the inner run gets its home, its time
  // zone and the mark that stops it from starting a further session.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 1;
  // Tries again when a signal interrupts the wait. After a failed fork child is -1, the loop is
  // skipped, and the function answers 1.
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The session's services may still be writing their caches as they go.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // An ordinary exit passes its status on, including 127 when the command could not be run; an end
  // by a signal counts as 1.
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Copied before InitGoogleTest, which takes the flags it knows out of argv. The inner run needs
  // them too, or a filter given by the user would be lost.
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests runs none of them, so it needs no session. The inner run has the variable
  // set and goes on to the tests.
  if (!std::getenv(kSessionVariable) && !GTEST_FLAG_GET(list_tests)) {
    std::vector<std::string> again = args;
    // The full path of this executable, so the inner run doesn't depend on how the program was
    // called or on the search path.
    again[0] = fs::read_symlink("/proc/self/exe").string();
    return run_in_private_session(again);
  }
  return RUN_ALL_TESTS();
}
