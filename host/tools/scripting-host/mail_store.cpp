/*
 * Turns a Maildir into JSON for the script side and hands outgoing mail to a sendmail program. For
 * listing and reading, a file goes through parse into a GMime message; the listing's "folder/name"
 * ids are what content later takes back and checks before it touches the disk. Sending checks the
 * subject and addresses first, then builds the whole message as text, then pipes it to the child
 * process and waits for its verdict. The GMime setup in the constructor has to run before the
 * other calls. Failures of content and send are thrown as text meant for the user, while the
 * listing skips files it cannot parse.
 */
#include "mail_store.hpp"

#include "html_text.hpp"

#include <gio/gio.h>
#include <gmime/gmime.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvo::scripting_host {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Lets Owned drop exactly one GObject reference on every way out, including the throws in
// add_addresses and send. Wrap only references this code owns; a borrowed pointer in an Owned
// would be released twice.
struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Takes ownership of a string GLib allocated: it is copied and freed here, so the caller must not
// use the pointer again. Null becomes an empty string.
std::string owned_text(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

Owned<GMimeMessage> parse(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Null tells the callers apart from a parsed message: inbox skips the file, content throws.
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.data(), data.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// When the message arrived: the date its last hop added (the topmost Received header), else its Date,
// else when the file was delivered.
std::int64_t received_millis(GMimeMessage* message, const fs::path& file) {
  GDateTime* date = nullptr;
  if (const char* received = g_mime_object_get_header(GMIME_OBJECT(message), "Received")) {
    // The date follows the last semicolon of a Received header: "from a by b; Tue, 1 Jul 2025
    // 10:00:00 +0000" is decoded from " Tue" on. Without a semicolon the date stays null and the
    // next source is tried.
    if (const char* semicolon = std::strrchr(received, ';')) date = g_mime_utils_header_decode_date(semicolon + 1);
  }
  if (date) {
    const auto millis = g_date_time_to_unix(date) * 1000;
    // The decoded date is owned here and must be released, while the one from
    // g_mime_message_get_date below belongs to the message and must not be.
    g_date_time_unref(date);
    return millis;
  }
  if (GDateTime* sent = g_mime_message_get_date(message)) return g_date_time_to_unix(sent) * 1000;
  struct stat info {};
  // Zero when even the file cannot be examined, which puts the message at the end of the
  // newest-first list.
  return ::stat(file.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) * 1000 : 0;
}

// Maildir names carry their flags after ":2,"; "S" means seen.
bool seen(const std::string& name) {
  // Only the letters after the marker count: "17.Sam:2,R" is unread despite the "S" in its name,
  // "17.Sam:2,RS" is read. The 3 skips ":2," itself.
  const auto info = name.rfind(":2,");
  return info != std::string::npos && name.find('S', info + 3) != std::string::npos;
}

// What find_bodies collects. The flags are kept apart from the texts so that an empty plain part
// still counts as found and content does not turn to the HTML.
struct Bodies {
  std::string plain;
  std::string html;
  bool has_plain = false;
  bool has_html = false;
};

// Called by GMime for the parts of a message, with the Bodies as data. The first plain and the
// first HTML part that are not attachments win; later ones are ignored. The type test must come
// first, since the attachment test casts to a GMimePart.
void find_bodies(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* bodies = static_cast<Bodies*>(data);
  if (!GMIME_IS_TEXT_PART(part) || g_mime_part_is_attachment(GMIME_PART(part))) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (g_mime_content_type_is_type(type, "text", "plain") && !bodies->has_plain) {
    bodies->plain = owned_text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    bodies->has_plain = true;
  } else if (g_mime_content_type_is_type(type, "text", "html") && !bodies->has_html) {
    bodies->html = owned_text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    bodies->has_html = true;
  }
}

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

void add_addresses(GMimeMessage* message, GMimeAddressType type, const json& addresses) {
  for (const auto& entry : addresses) {
    const std::string address = entry.get<std::string>();
    Owned<InternetAddressList> parsed(internet_address_list_parse(nullptr, address.c_str()));
    if (!parsed || internet_address_list_length(parsed.get()) == 0) {
      throw std::runtime_error("\"" + address + "\" is not a mail address.");
    }
    // The message owns the list it returns here, so it is not wrapped; the parsed list is released
    // at the end of each round.
    internet_address_list_append(g_mime_message_get_addresses(message, type), parsed.get());
  }
}

// Only "to" is required: at() throws when it is missing, while the other fields fall back to
// empty. Expects that send has already refused line breaks in the subject and addresses.
std::string build_message(const json& message) {
  const std::string subject = message.value("subject", "");
  Owned<GMimeMessage> mail(g_mime_message_new(TRUE));
  add_addresses(mail.get(), GMIME_ADDRESS_TYPE_TO, message.at("to"));
  add_addresses(mail.get(), GMIME_ADDRESS_TYPE_CC, message.value("cc", json::array()));
  g_mime_message_set_subject(mail.get(), subject.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(mail.get(), now);
  g_date_time_unref(now);
  const std::string id = owned_text(g_mime_utils_generate_message_id(g_get_host_name()));
  g_mime_message_set_message_id(mail.get(), id.c_str());

  Owned<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
  g_mime_text_part_set_text(body.get(), message.value("content", "").c_str());
  // Must follow the setting of the text, because the choice depends on the content. The 7-bit
  // limit makes a body with "é" go out encoded as plain ASCII, so relays that pass only 7 bits do
  // not damage it.
  g_mime_part_set_content_encoding(
      GMIME_PART(body.get()),
      g_mime_part_get_best_content_encoding(GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
  g_mime_message_set_mime_part(mail.get(), GMIME_OBJECT(body.get()));
  return owned_text(g_mime_object_to_string(GMIME_OBJECT(mail.get()), nullptr));
}

// Shortens the program's error output for a one-line message. "\n  No recipients\nmore" starts at
// 3, breaks at 16 and gives the 13 characters "No recipients". Without a later break the count is
// huge and substr stops at the end.
std::string first_line(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
}

}  // namespace

// An empty variable counts as unset. Without HOME the root becomes "Maildir" relative to the
// working directory.
MailStore::MailStore() {
  g_mime_init();
  const char* configured = std::getenv("MORVO_MAILDIR");
  const char* home = std::getenv("HOME");
  root_ = configured && *configured ? fs::path(configured) : fs::path(home ? home : "") / "Maildir";
}

json MailStore::inbox() {
  json messages = json::array();
  for (const char* folder : {"new", "cur"}) {
    std::error_code ec;
    // With the error code, a folder that cannot be opened adds no messages instead of throwing.
    for (const auto& entry : fs::directory_iterator(root_ / folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.') || !entry.is_regular_file(ec)) continue;
      auto message = parse(entry.path());
      if (!message) continue;
      InternetAddressList* from = g_mime_message_get_from(message.get());
      const char* subject = g_mime_message_get_subject(message.get());
      // The id is the file's place below the root. Mail programs rename a Maildir file when its
      // flags change, so an id from an older listing can stop working and content then reports the
      // message as unreadable.
      messages.push_back({
          {"id", std::string(folder) + "/" + name},
          {"sender", owned_text(internet_address_list_to_string(from, nullptr, FALSE))},
          {"subject", subject ? subject : ""},
          {"received", received_millis(message.get(), entry.path())},
          {"read", std::string_view(folder) == "cur" && seen(name)},
      });
    }
  }
  // Stable, so messages with the same time keep the order they were read in, "new" before "cur".
  std::stable_sort(messages.begin(), messages.end(),
                   [](const json& a, const json& b) { return a["received"] > b["received"]; });
  return messages;
}

std::string MailStore::content(const std::string& id) {
  // Only a name the inbox listing gave out: "new/NAME" or "cur/NAME".
  const auto slash = id.find('/');
  const std::string folder = id.substr(0, slash);
  // An id without a slash gets an empty name and is refused below. "cur/../x" gives the name
  // "../x", refused for its leading dot and its slash, so an id cannot lead out of the two
  // folders.
  const std::string name = slash == std::string::npos ? "" : id.substr(slash + 1);
  if ((folder != "new" && folder != "cur") || name.empty() || name.starts_with('.') ||
      name.find('/') != std::string::npos) {
    throw std::runtime_error("There is no message " + id + " in the inbox.");
  }
  auto message = parse(root_ / folder / name);
  if (!message) throw std::runtime_error("The message " + id + " could not be read.");
  Bodies bodies;
  g_mime_message_foreach(message.get(), find_bodies, &bodies);
  if (bodies.has_plain) return bodies.plain;
  return html_to_text(bodies.html);
}

void MailStore::send(const json& message) {
  // A line break would let the text add headers of its own (a Bcc, another recipient).
  const std::string subject = message.value("subject", "");
  // Both checks run before the message is built or a process started. The content is not checked,
  // as line breaks are normal there.
  if (has_line_break(subject)) throw std::runtime_error("A mail subject must not hold a line break.");
  for (const char* field : {"to", "cc"}) {
    for (const auto& address : message.value(field, json::array())) {
      if (has_line_break(address.get<std::string>())) {
        throw std::runtime_error("A mail address must not hold a line break.");
      }
    }
  }
  const std::string text = build_message(message);

  const char* configured = std::getenv("MORVO_SENDMAIL");
  const std::string program = configured && *configured ? configured : "/usr/sbin/sendmail";
  // "-t" takes the recipients from the message's own headers; "-oi" keeps a line with a single dot
  // from ending the mail early. The arguments go to the program directly, with no shell in
  // between.
  const char* argv[] = {program.c_str(), "-t", "-oi", nullptr};
  GError* error = nullptr;
  // Standard output is piped too, because main prints the script's result on the host's own and
  // the program's output must not mix with it.
  Owned<GSubprocess> child(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                           G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error));
  if (!child) {
    // The error is tested and its text copied before it is freed.
    const bool missing = g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT);
    const std::string why = error->message;
    g_error_free(error);
    if (missing) {
      throw std::runtime_error("No mail was sent: " + program +
                               " was not found. Sending needs a mail transfer agent that provides sendmail.");
    }
    throw std::runtime_error("No mail was sent: " + why);
  }
  GBytes* input = g_bytes_new(text.data(), text.size());
  GBytes* output = nullptr;
  GBytes* errors = nullptr;
  // Writes the message, closes the input and reads both outputs while waiting for the end, so a
  // full pipe cannot block either side.
  const gboolean talked = g_subprocess_communicate(child.get(), input, nullptr, &output, &errors, &error);
  g_bytes_unref(input);
  std::string error_text;
  if (errors) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(errors, &size));
    error_text.assign(data ? data : "", size);
    g_bytes_unref(errors);
  }
  if (output) g_bytes_unref(output);
  if (!talked) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("No mail was sent: " + why);
  }
  // An exit status exists only after a normal exit, so that is tested first; a program ended by a
  // signal is reported as "was killed". A failure reads like "exited with status 64: No
  // recipients".
  if (!g_subprocess_get_if_exited(child.get()) || g_subprocess_get_exit_status(child.get()) != 0) {
    const std::string status = g_subprocess_get_if_exited(child.get())
                                   ? "exited with status " + std::to_string(g_subprocess_get_exit_status(child.get()))
                                   : "was killed";
    const std::string detail = first_line(error_text);
    throw std::runtime_error("No mail was sent: " + program + " " + status + (detail.empty() ? "." : ": " + detail));
  }
}

}  // namespace morvo::scripting_host
