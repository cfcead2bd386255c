// Shared by every handler: the scripting host calls run with the input object as compact JSON text.
function run(argv) {
  return JSON.stringify(handler(JSON.parse(argv[0])));
}

// Never ends the cut inside a surrogate pair, so the text stays valid wherever it goes next.
function clip(s, n) {
  if (s === null || s === undefined) return "";
  var text = String(s);
  if (text.length <= n) return text;
  var cut = text.slice(0, n);
  var last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  return cut + "\u2026";
}

function lim(v) {
  var n = Math.floor(v);
  return isFinite(n) && n > 0 ? Math.min(n, 10) : 5;
}

function esc(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// A bare calendar day means midnight where the user is; JavaScript alone would read it as midnight UTC,
// which west of UTC is the evening before. Date-times without an offset are already local.
function when(value, name) {
  var day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value));
  var date;
  if (day) {
    var month = Number(day[2]) - 1;
    date = new Date(2000, 0, 1);
    date.setFullYear(Number(day[1]), month, Number(day[3]));
    // The constructor would roll 2026-02-30 over into March.
    if (date.getMonth() !== month || date.getDate() !== Number(day[3])) date = new Date(NaN);
  } else {
    date = new Date(String(value));
  }
  if (isNaN(date.getTime())) throw new Error(name + " is not a valid date");
  return date;
}
