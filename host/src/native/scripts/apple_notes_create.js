function handler(input) {
  var app = Application("Notes");
  var title = String(input.title);
  var html = "<div><h1>" + esc(title) + "</h1></div>";
  String(input.body)
    .split("\n")
    .forEach(function (line) {
      html += line === "" ? "<div><br></div>" : "<div>" + esc(line) + "</div>";
    });
  var folder = null;
  if (input.folder !== undefined && input.folder !== null && input.folder !== "") {
    var named = app.folders.whose({ name: String(input.folder) })();
    if (named.length > 0) folder = named[0];
  }
  var target = folder || app.defaultAccount.defaultFolder();
  target.notes.push(app.Note({ name: title, body: html }));
  return { created: true, title: title, folder: folder ? String(input.folder) : "default" };
}
