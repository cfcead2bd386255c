function handler(input) {
  var app = Application("Notes");
  var q = input.query === undefined || input.query === null ? "" : String(input.query);
  var found = q
    ? app.notes.whose({ _or: [{ name: { _contains: q } }, { plaintext: { _contains: q } }] })()
    : app.notes();
  var n = Math.min(lim(input.limit), found.length);
  var rows = [];
  for (var i = 0; i < n; i++) {
    var note = found[i];
    rows.push({
      title: clip(note.name(), 120),
      modified: note.modificationDate().toISOString(),
      preview: clip(note.plaintext(), 400),
    });
  }
  return { count: n, notes: rows };
}
