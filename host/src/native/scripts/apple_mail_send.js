function handler(input) {
  var app = Application("Mail");
  if (!Array.isArray(input.to) || input.to.length === 0) throw new Error("no recipients");
  var message = app.OutgoingMessage({
    subject: String(input.subject),
    content: String(input.body),
    visible: false,
  });
  app.outgoingMessages.push(message);
  input.to.forEach(function (address) {
    message.toRecipients.push(app.Recipient({ address: String(address) }));
  });
  (Array.isArray(input.cc) ? input.cc : []).forEach(function (address) {
    message.ccRecipients.push(app.Recipient({ address: String(address) }));
  });
  message.send();
  return { sent: true, to: input.to, subject: String(input.subject) };
}
