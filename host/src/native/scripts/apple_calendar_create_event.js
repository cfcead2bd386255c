function handler(input) {
  var app = Application("Calendar");
  if (input.start === undefined || input.start === null) throw new Error("start is not a valid date");
  var start = when(input.start, "start");
  var allDay = Boolean(input.all_day);
  var end =
    input.end === undefined || input.end === null
      ? new Date(start.getTime() + (allDay ? 86400000 : 3600000))
      : when(input.end, "end");
  if (end.getTime() < start.getTime()) throw new Error("end is before start");
  var properties = { summary: String(input.title), startDate: start, endDate: end, alldayEvent: allDay };
  if (input.location !== undefined && input.location !== null) properties.location = String(input.location);
  if (input.notes !== undefined && input.notes !== null) properties.description = String(input.notes);
  var calendar = app.defaultCalendar ? app.defaultCalendar() : null;
  if (!calendar) calendar = app.calendars()[0];
  var event = app.Event(properties);
  calendar.events.push(event);
  // The calendar keeps whole seconds (and a day event at least a day): the answer says what it kept.
  return {
    created: true,
    title: properties.summary,
    start: event.startDate().toISOString(),
    end: event.endDate().toISOString(),
    calendar: calendar.name(),
  };
}
