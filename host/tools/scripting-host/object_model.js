// The application objects of the platform's scripting host, exactly as far as the assistant's six scripts
// use them, over the native stores in __morvoStores. Anything else throws, so a script that reaches further
// fails in the tests here instead of behaving differently on a user's machine.
//
// The calls the scripts make:
//   Calendar: app.calendars(), app.defaultCalendar(), calendar.name(), calendar.events.whose({_and:
//     [{startDate: {_lessThan: d}}, {endDate: {_greaterThan: d}}]})(), event.summary() .startDate() .endDate()
//     .alldayEvent() .location(), calendar.events.push(app.Event({summary, startDate, endDate, alldayEvent,
//     location, description})), then the pushed event's .startDate() .endDate() as the calendar stored them
//   Mail: app.inbox.messages() and .whose(...)(), message.sender() .subject() .dateReceived() .readStatus()
//     .content(), app.OutgoingMessage({subject, content, visible}), app.outgoingMessages.push(message),
//     message.toRecipients.push(app.Recipient({address})) and ccRecipients, message.send()
//   Notes: app.notes() and .whose(...)(), note.name() .modificationDate() .plaintext(), app.folders.whose({name})(),
//     app.defaultAccount.defaultFolder(), folder.notes.push(app.Note({name, body}))
//
// Stores (all times are milliseconds since the epoch):
//   calendar.calendars() -> [{id, name}]          calendar.defaultCalendar() -> id or null
//   calendar.events(id, from, to) -> [{summary, start, end, allDay, location}]   (occurrences overlapping)
//   calendar.createEvent(id, {summary, start, end, allDay, location?, description?}) -> {start, end} as stored
//   mail.inbox() -> [{id, sender, subject, received, read}] newest first     mail.content(id) -> text
//   mail.send({subject, content, to: [address], cc: [address]})
//   notes.notes() -> [{id, name, modified}] newest first     notes.plaintext(id) -> text
//   notes.folders() -> [name]     notes.createNote(folder name or null for the default folder, name, body)
var Application = (function (stores) {
  "use strict";

  function unsupported(what) {
    throw new Error(what + " is not supported by this scripting host");
  }

  function own(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  // An object (callable when `call` is given) whose unknown members throw instead of reading as undefined.
  function strict(label, members, call) {
    var target = call || {};
    return new Proxy(target, {
      get: function (_target, key) {
        if (typeof key === "symbol") return undefined;
        if (own(members, key)) return members[key];
        return unsupported(label + "." + key);
      },
      has: function (_target, key) {
        return typeof key === "string" && own(members, key);
      },
      set: function (_target, key) {
        return unsupported("setting " + label + "." + String(key));
      },
      apply: function (_target, _self, args) {
        return call.apply(null, args);
      },
    });
  }

  // Elements read their properties by being called; `values` holds a function per property.
  var propertiesOf = new WeakMap();
  function element(label, values, extra) {
    var members = {};
    Object.keys(values).forEach(function (key) {
      members[key] = function () {
        return values[key]();
      };
    });
    Object.keys(extra || {}).forEach(function (key) {
      members[key] = extra[key];
    });
    var made = strict(label, members);
    propertiesOf.set(made, values);
    return made;
  }

  // Property readers: a stored value, or a fresh date each time so that a script cannot change the store's.
  function value(v) {
    return function () {
      return v;
    };
  }
  function date(millis) {
    return function () {
      return new Date(millis);
    };
  }

  function text(v) {
    return v === null || v === undefined ? "" : String(v);
  }

  function isDate(value) {
    return Object.prototype.toString.call(value) === "[object Date]";
  }

  // Text comparisons ignore case, as the platform's do.
  function equal(a, b) {
    if (isDate(a) && isDate(b)) return a.getTime() === b.getTime();
    if (typeof a === "string" && typeof b === "string") return a.toLowerCase() === b.toLowerCase();
    return a === b;
  }

  function compareDates(name, a, b) {
    if (!isDate(a) || !isDate(b)) unsupported(name + " on anything but dates");
    return a.getTime() - b.getTime();
  }

  function test(value, expected) {
    if (expected === null || typeof expected !== "object" || isDate(expected)) return equal(value, expected);
    var keys = Object.keys(expected);
    if (keys.length !== 1) unsupported("a comparison with " + keys.length + " operators");
    var operand = expected[keys[0]];
    switch (keys[0]) {
      case "_equals":
        return equal(value, operand);
      case "_contains":
        return text(value).toLowerCase().indexOf(text(operand).toLowerCase()) >= 0;
      case "_lessThan":
        return compareDates("_lessThan", value, operand) < 0;
      case "_greaterThan":
        return compareDates("_greaterThan", value, operand) > 0;
      default:
        return unsupported("the comparison " + keys[0]);
    }
  }

  function matches(label, made, condition) {
    if (condition === null || typeof condition !== "object" || Array.isArray(condition)) {
      unsupported(label + ".whose with " + JSON.stringify(condition));
    }
    var values = propertiesOf.get(made);
    return Object.keys(condition).every(function (key) {
      var part = condition[key];
      if (key === "_and" || key === "_or") {
        if (!Array.isArray(part)) unsupported(key + " without a list");
        var each = function (c) {
          return matches(label, made, c);
        };
        return key === "_and" ? part.every(each) : part.some(each);
      }
      if (key.charAt(0) === "_") unsupported(label + ".whose with " + key);
      if (!own(values, key)) unsupported(label + ".whose on " + key);
      return test(values[key](), part);
    });
  }

  // An element list: called it fetches every element, whose(condition) narrows it, push adds to it. `fetch`
  // gets the condition (or null) so that a store can answer for a range instead of for everything.
  function elements(label, fetch, push) {
    var members = {
      whose: function (condition) {
        var narrowed = function () {
          return fetch(condition).filter(function (made) {
            return matches(label, made, condition);
          });
        };
        return strict(label + ".whose(...)", {}, narrowed);
      },
    };
    if (push) members.push = push;
    return strict(label, members, function () {
      return fetch(null);
    });
  }

  function given(kind, properties, allowed) {
    var values = properties || {};
    Object.keys(values).forEach(function (key) {
      if (allowed.indexOf(key) < 0) unsupported(kind + " property " + key);
    });
    return values;
  }

  // Objects made by a constructor (app.Event({...})) wait to be pushed onto a list; once pushed, the properties
  // a store answers for are read from what it stored.
  var pending = new WeakMap();
  var membersOf = new WeakMap();
  function maker(kind, allowed) {
    return function (properties) {
      var values = given(kind, properties, allowed);
      var members = {};
      var made = strict(kind, members);
      pending.set(made, { kind: kind, properties: values });
      membersOf.set(made, members);
      return made;
    };
  }

  function stored(made, readers) {
    var members = membersOf.get(made);
    Object.keys(readers).forEach(function (key) {
      members[key] = readers[key];
    });
  }

  function taken(kind, made) {
    var entry = pending.get(made);
    if (!entry || entry.kind !== kind) unsupported("pushing anything but a new " + kind);
    pending.delete(made);
    return entry.properties;
  }

  function dateProperty(kind, properties, key) {
    var value = properties[key];
    if (!isDate(value) || isNaN(value.getTime())) unsupported(kind + " without a valid " + key);
    return value.getTime();
  }

  function calendarApp() {
    function events(id, label) {
      // Only the range a script asks for can be read: a repeating event has no end of occurrences.
      function range(condition) {
        var parts = condition && own(condition, "_and") ? condition._and : [condition];
        var from = null;
        var to = null;
        (Array.isArray(parts) ? parts : []).forEach(function (part) {
          if (!part || typeof part !== "object") return;
          if (part.startDate && isDate(part.startDate._lessThan)) to = part.startDate._lessThan.getTime();
          if (part.endDate && isDate(part.endDate._greaterThan)) from = part.endDate._greaterThan.getTime();
        });
        if (from === null || to === null) unsupported(label + " without a startDate _lessThan and an endDate _greaterThan");
        return { from: from, to: to };
      }
      var fetch = function (condition) {
        var r = range(condition);
        return stores.calendar.events(id, r.from, r.to).map(function (e) {
          return element("event", {
            summary: value(e.summary),
            startDate: date(e.start),
            endDate: date(e.end),
            alldayEvent: value(e.allDay),
            location: value(e.location === undefined ? null : e.location),
          });
        });
      };
      var push = function (made) {
        var p = taken("Event", made);
        var event = {
          summary: text(p.summary),
          start: dateProperty("Event", p, "startDate"),
          end: dateProperty("Event", p, "endDate"),
          allDay: Boolean(p.alldayEvent),
        };
        if (p.location !== undefined) event.location = text(p.location);
        if (p.description !== undefined) event.description = text(p.description);
        var kept = stores.calendar.createEvent(id, event);
        stored(made, { startDate: date(kept.start), endDate: date(kept.end) });
      };
      return elements(label, fetch, push);
    }
    function calendar(c) {
      return element("calendar", { name: value(c.name) }, { events: events(c.id, "calendar.events") });
    }
    var all = function () {
      return stores.calendar.calendars().map(calendar);
    };
    return strict("Application(\"Calendar\")", {
      calendars: elements("calendars", all),
      defaultCalendar: function () {
        var id = stores.calendar.defaultCalendar();
        var found = stores.calendar.calendars().filter(function (c) {
          return c.id === id;
        });
        return found.length > 0 ? calendar(found[0]) : null;
      },
      Event: maker("Event", ["summary", "startDate", "endDate", "alldayEvent", "location", "description"]),
    });
  }

  function mailApp() {
    var messages = function () {
      return stores.mail.inbox().map(function (m) {
        return element("message", {
          sender: value(m.sender),
          subject: value(m.subject),
          dateReceived: date(m.received),
          readStatus: value(m.read),
          content: function () {
            return stores.mail.content(m.id);
          },
        });
      });
    };
    var queued = new WeakSet();
    var recipients = function (list, label) {
      return strict(label, {
        push: function (made) {
          list.push(text(taken("Recipient", made).address));
        },
      });
    };
    var outgoing = function (properties) {
      var values = given("OutgoingMessage", properties, ["subject", "content", "visible"]);
      var to = [];
      var cc = [];
      var message = strict("OutgoingMessage", {
        toRecipients: recipients(to, "toRecipients"),
        ccRecipients: recipients(cc, "ccRecipients"),
        send: function () {
          if (!queued.has(message)) unsupported("sending a message that is not in outgoingMessages");
          queued.delete(message);
          stores.mail.send({ subject: text(values.subject), content: text(values.content), to: to, cc: cc });
          return true;
        },
      });
      return message;
    };
    return strict("Application(\"Mail\")", {
      inbox: strict("inbox", { messages: elements("inbox.messages", messages) }),
      outgoingMessages: strict("outgoingMessages", {
        push: function (message) {
          queued.add(message);
        },
      }),
      OutgoingMessage: outgoing,
      Recipient: maker("Recipient", ["address"]),
    });
  }

  function notesApp() {
    function folder(name) {
      var label = name === null ? "defaultFolder" : "folder";
      return element(label, { name: value(name === null ? "Notes" : name) }, {
        notes: elements(label + ".notes", function () {
          return unsupported("listing the notes of one folder");
        }, function (made) {
          var p = taken("Note", made);
          stores.notes.createNote(name, text(p.name), text(p.body));
        }),
      });
    }
    var notes = function () {
      return stores.notes.notes().map(function (n) {
        return element("note", {
          name: value(n.name),
          modificationDate: date(n.modified),
          plaintext: function () {
            return stores.notes.plaintext(n.id);
          },
        });
      });
    };
    return strict("Application(\"Notes\")", {
      notes: elements("notes", notes),
      folders: elements("folders", function () {
        return stores.notes.folders().map(folder);
      }),
      defaultAccount: strict("defaultAccount", {
        defaultFolder: function () {
          return folder(null);
        },
      }),
      Note: maker("Note", ["name", "body"]),
    });
  }

  var apps = { Calendar: calendarApp, Mail: mailApp, Notes: notesApp };
  return function Application(name) {
    if (typeof name !== "string" || !own(apps, name)) unsupported("Application(" + JSON.stringify(name) + ")");
    return apps[name]();
  };
})(__morvoStores);
