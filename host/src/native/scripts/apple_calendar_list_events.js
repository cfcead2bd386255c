function handler(input) {
  var app = Application("Calendar");
  var blank = function (v) { return v === undefined || v === null || v === ""; };
  var start = blank(input.start) ? new Date() : when(input.start, "start");
  var end = blank(input.end) ? new Date(start.getTime() + 7 * 86400000) : when(input.end, "end");
  var q = blank(input.query) ? "" : String(input.query).toLowerCase();
  var rows = [];
  var calendars = app.calendars();
  for (var i = 0; i < calendars.length; i++) {
    var calendar = calendars[i];
    var events = calendar.events.whose({
      _and: [{ startDate: { _lessThan: end } }, { endDate: { _greaterThan: start } }],
    })();
    for (var j = 0; j < events.length; j++) {
      var event = events[j];
      var title = event.summary();
      if (q && String(title === null || title === undefined ? "" : title).toLowerCase().indexOf(q) < 0) continue;
      rows.push({
        title: clip(title, 120),
        start: event.startDate().toISOString(),
        end: event.endDate().toISOString(),
        allDay: event.alldayEvent(),
        location: clip(event.location(), 120),
        calendar: calendar.name(),
      });
    }
  }
  rows.sort(function (a, b) {
    return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
  });
  return { count: rows.length, events: rows.slice(0, 25) };
}
