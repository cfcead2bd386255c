function handler(input) {
  var app = Application("Mail");
  var q = input.query === undefined || input.query === null ? "" : String(input.query).trim();
  var conditions = [];
  if (q) conditions.push({ _or: [{ subject: { _contains: q } }, { sender: { _contains: q } }] });
  if (input.unread_only) conditions.push({ readStatus: false });
  var messages = app.inbox.messages;
  var found =
    conditions.length === 0
      ? messages()
      : messages.whose(conditions.length === 1 ? conditions[0] : { _and: conditions })();
  var n = Math.min(lim(input.limit), found.length);
  var rows = [];
  for (var i = 0; i < n; i++) {
    var message = found[i];
    rows.push({
      from: clip(message.sender(), 120),
      subject: clip(message.subject(), 160),
      date: message.dateReceived().toISOString(),
      read: message.readStatus(),
      preview: clip(message.content(), 300),
    });
  }
  return { count: n, messages: rows };
}
