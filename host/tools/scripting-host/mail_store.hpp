#pragma once
// Mail: the inbox is a Maildir (MORVO_MAILDIR, else ~/Maildir), read with GMime; a message is read once it
// carries the "S" flag. Sending hands a message built with GMime to the sendmail interface (MORVO_SENDMAIL,
// else /usr/sbin/sendmail) and fails unless it accepted the message.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace morvo::scripting_host {

class MailStore {
 public:
  MailStore();
  // [{id, sender, subject, received, read}], newest first.
  nlohmann::json inbox();
  // The message's text: its plain-text part, else its HTML part without tags.
  std::string content(const std::string& id);
  // message: {subject, content, to: [address], cc: [address]}.
  void send(const nlohmann::json& message);

 private:
  std::filesystem::path root_;
};

}  // namespace morvo::scripting_host
